/*
 * Stands in for a manager in the factory's table: the constructor swaps itself in and keeps the
 * entry it displaced, which the destructor puts back. Scripted answers, counters and the step hook
 * share one mutex. A thread inside init() sleeps on the condition variable until
 * stopResourceManagerJob() raises the stop count.
 */
#include "tests/support/FakeResourceManager.h"

#include "daemon/internal/FactorySeam.h"

namespace tyx::test {

FakeResourceManager::FakeResourceManager(int moduleId)
    : id(moduleId)
    , replaced(setFactoryManagerForTest(moduleId, this))
{
}

FakeResourceManager::~FakeResourceManager()
{
    // Nested fakes for one id must be destroyed in reverse order of creation, or a pointer to a
    // dead fake is filed again.
    setFactoryManagerForTest(id, replaced);
}

void FakeResourceManager::readyFromPass(int pass)
{
    std::lock_guard lock(mutex);
    readyFrom = pass;
}

void FakeResourceManager::running(bool answer)
{
    std::lock_guard lock(mutex);
    runs = answer;
}

bool FakeResourceManager::isRunning()
{
    std::lock_guard lock(mutex);
    return runs;
}

void FakeResourceManager::inventory(std::vector<Json::Value> list, bool previousCopy)
{
    std::lock_guard lock(mutex);
    objects = std::move(list);
    previous = previousCopy;
}

void FakeResourceManager::typedInventory(int type, std::vector<Json::Value> list)
{
    std::lock_guard lock(mutex);
    typed[type] = std::move(list);
}

std::vector<int> FakeResourceManager::passesAsked() const
{
    std::lock_guard lock(mutex);
    return passes;
}

int FakeResourceManager::inventoryReads() const
{
    std::lock_guard lock(mutex);
    return reads;
}

int FakeResourceManager::stopCalls() const
{
    std::lock_guard lock(mutex);
    return stops;
}

void FakeResourceManager::onStep(std::function<void(const char* step)> hook)
{
    std::lock_guard lock(mutex);
    step = std::move(hook);
}

void FakeResourceManager::stopResourceManagerJob()
{
    std::function<void(const char*)> hook;
    {
        std::lock_guard lock(mutex);
        ++stops;
        stopped.notify_all();
        // Copied under the lock and called after it is released, so the hook may call back into
        // the fake without deadlocking on the mutex.
        hook = step;
    }
    if (hook)
        hook("stop");
}

void FakeResourceManager::init()
{
    std::function<void(const char*)> hook;
    {
        std::lock_guard lock(mutex);
        hook = step;
    }
    if (hook)
        hook("init");
    {
        std::unique_lock lock(mutex);
        // The count is not reset, so a stop that comes before init() is not lost: init() then
        // returns without blocking.
        stopped.wait(lock, [this] { return stops > 0; });
    }
    if (hook)
        hook("end");
}

bool FakeResourceManager::getInventoryJsonObject(std::vector<Json::Value>& list)
{
    std::lock_guard lock(mutex);
    ++reads;
    list = objects;
    return previous;
}

bool FakeResourceManager::getInventoryJsonObject2(int type, std::vector<Json::Value>& list)
{
    std::lock_guard lock(mutex);
    ++reads;
    auto found = typed.find(type);
    // A type without an entry leaves the caller's list as it was, not emptied.
    if (found != typed.end())
        list = found->second;
    return false;
}

bool FakeResourceManager::isInventoryReady(int pass)
{
    std::lock_guard lock(mutex);
    passes.push_back(pass);
    // With readyFrom 2, pass 1 is refused and passes 2 and 3 are accepted; with -1 the first test
    // refuses every pass.
    return readyFrom >= 0 && pass >= readyFrom;
}

}  // namespace tyx::test
