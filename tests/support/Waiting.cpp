/*
 * Polls conditions, and judges a blocking stop call by running it on a helper thread that sets an
 * atomic flag once stop returns. Both stop checks join the helper before they return, because it
 * refers to their local flag.
 */
#include "tests/support/Waiting.h"

#include <atomic>
#include <thread>

namespace tyx::test {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look, for a condition that came true during the final sleep; with a zero timeout it
    // is the only one.
    return done();
}

bool stopsAtOnce(const std::function<void()>& stop)
{
    std::atomic<bool> stopped { false };
    std::thread stopper([&] {
        stop();
        stopped.store(true);
    });
    bool atOnce = eventually([&] { return stopped.load(); });
    if (!atOnce)
        stop();
    stopper.join();
    return atOnce;
}

bool stopWaitsForWork(const std::function<void()>& stop, const std::function<bool()>& requested,
    const std::function<void()>& finish)
{
    std::atomic<bool> stopped { false };
    std::thread stopper([&] {
        stop();
        stopped.store(true);
    });
    bool waited = eventually(requested) && !stopped.load();
    // Called whatever the check gave, as the join below needs stop to return.
    finish();
    stopper.join();
    return waited;
}

}  // namespace tyx::test
