#pragma once

#include <chrono>
#include <functional>

namespace tyx::test {

// Polls until done() holds; false once timeout has passed.
bool eventually(
    const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs stop (a component's stop-and-join) on a thread of its own and tells
// whether it returned within moments. If not, stop is called once more, so a
// thread left in a long wait is woken and the failing test still ends.
bool stopsAtOnce(const std::function<void()>& stop);

// Runs stop on a thread of its own while the component is busy with work
// that finish() lets end. True when stop, once requested() shows that the
// stop request is out, was still waiting for that work; stop has returned
// either way.
bool stopWaitsForWork(const std::function<void()>& stop, const std::function<bool()>& requested,
    const std::function<void()>& finish);

}  // namespace tyx::test
