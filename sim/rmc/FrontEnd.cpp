/*
 * Waits on the stop descriptor and all front ends in one thread. The descriptor list is rebuilt
 * each round because the front ends' connections come and go.
 */
#include "sim/rmc/FrontEnd.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace tyx::sim {

void runFrontEnds(int stopFd, std::initializer_list<FrontEnd*> frontEnds)
{
    std::vector<pollfd> fds;
    std::vector<std::size_t> starts;
    for (;;) {
        fds.assign({ { stopFd, POLLIN, 0 } });
        starts.clear();
        int timeout = -1;
        auto now = FrontEndClock::now();
        for (FrontEnd* frontEnd : frontEnds) {
            starts.push_back(fds.size());
            frontEnd->watch(fds);
            timeout = earlierTimeout(timeout, frontEnd->timeoutMs(now));
        }
        // The extra end mark gives front end i the entries from starts[i] up to starts[i + 1], the
        // last one included.
        starts.push_back(fds.size());
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            std::cerr << "tyx-rmc-sim: poll: " << std::strerror(errno) << std::endl;
            return;
        }
        if (fds[0].revents)
            return;
        // poll may have slept until a reply fell due, so the earlier time is stale.
        now = FrontEndClock::now();
        std::size_t i = 0;
        for (FrontEnd* frontEnd : frontEnds) {
            frontEnd->serve(std::span(fds).subspan(starts[i], starts[i + 1] - starts[i]), now);
            ++i;
        }
    }
}

}  // namespace tyx::sim
