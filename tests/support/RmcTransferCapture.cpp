/*
 * Installs a lambda that routes transfers into transfer(), which records the command under the
 * mutex and then returns the scripted result to its caller. A test steers this from another
 * thread: hold() parks callers inside transfer(), waitFor() sleeps until enough commands are
 * recorded, and release() lets the parked ones go. One condition variable serves both directions,
 * so each wait rechecks a condition of its own.
 */
#include "tests/support/RmcTransferCapture.h"

#include "daemon/internal/RmcLinkSeam.h"
#include "tests/support/JsonText.h"

namespace tyx::test {

RmcTransferCapture::RmcTransferCapture()
{
    setRmcTransfer(
        [this](const std::string& name, const std::string& payload) { return transfer(name, payload); });
}

RmcTransferCapture::~RmcTransferCapture()
{
    // Parked callers go first, as they are waiting on this object's mutex and condition variable.
    release();
    setRmcTransfer({});
}

void RmcTransferCapture::answer(int value)
{
    std::lock_guard lock(mutex);
    result = value;
}

void RmcTransferCapture::hold()
{
    std::lock_guard lock(mutex);
    held = true;
}

void RmcTransferCapture::release()
{
    std::lock_guard lock(mutex);
    held = false;
    changed.notify_all();
}

std::vector<RmcTransferCapture::Command> RmcTransferCapture::commands() const
{
    std::lock_guard lock(mutex);
    return seen;
}

std::vector<std::string> RmcTransferCapture::payloads(const std::string& name) const
{
    std::vector<std::string> found;
    for (const auto& command : commands())
        if (command.name == name)
            found.push_back(command.payload);
    return found;
}

std::vector<Json::Value> RmcTransferCapture::documents(const std::string& name) const
{
    std::vector<Json::Value> found;
    for (const std::string& payload : payloads(name))
        found.push_back(parse(payload));
    return found;
}

bool RmcTransferCapture::waitFor(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return seen.size() >= count; });
}

int RmcTransferCapture::transfer(const std::string& name, const std::string& payload)
{
    std::unique_lock lock(mutex);
    seen.push_back({ name, payload });
    // Announced before the wait below, so that waitFor() counts a held command as started.
    changed.notify_all();
    changed.wait(lock, [this] { return !held; });
    // Read after the wait, so an answer() given while the command was held still decides its
    // result.
    return result;
}

}  // namespace tyx::test
