#pragma once

#include <poll.h>

#include <chrono>
#include <initializer_list>
#include <span>
#include <vector>

namespace tyx::sim {

using FrontEndClock = std::chrono::steady_clock;

// A transport that carries requests to the simulated RMC. All front ends of
// one simulator are served by one thread, in one poll loop.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Appends the descriptors to wait on, with the events of interest.
    virtual void watch(std::vector<pollfd>& fds) const = 0;
    // Serves what the wait found; ready holds the entries watch appended, in
    // its order, with their revents. Sends the replies that are due.
    virtual void serve(std::span<const pollfd> ready, FrontEndClock::time_point now) = 0;
    // Milliseconds until the next delayed reply is due; -1 when none waits.
    virtual int timeoutMs(FrontEndClock::time_point now) const = 0;
};

// The smaller of two poll timeouts, -1 standing for none.
inline int earlierTimeout(int a, int b)
{
    if (a < 0)
        return b;
    return b < 0 ? a : (a < b ? a : b);
}

// Serves the front ends until stopFd becomes readable (a signalfd for the
// stop signals) or poll fails.
void runFrontEnds(int stopFd, std::initializer_list<FrontEnd*> frontEnds);

}  // namespace tyx::sim
