#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/rmc/FrontEnd.h"

namespace tyx::sim {

// One connection's replies waiting to go out. They leave in the order of
// their requests: a delayed one holds back those behind it.
class ReplyQueue {
public:
    void push(FrontEndClock::time_point now, unsigned delayMs, std::vector<std::uint8_t> bytes)
    {
        auto due = now + std::chrono::milliseconds(delayMs);
        if (!replies_.empty())
            due = std::max(due, replies_.back().due);
        replies_.push_back({ due, std::move(bytes) });
    }

    // Hands each reply that is due at now to send, in order.
    template <typename Send> void sendDue(FrontEndClock::time_point now, Send send)
    {
        while (!replies_.empty() && replies_.front().due <= now) {
            auto bytes = std::move(replies_.front().bytes);
            replies_.pop_front();
            send(bytes);
        }
    }

    // Milliseconds until the first reply is due; -1 when none waits.
    int timeoutMs(FrontEndClock::time_point now) const
    {
        if (replies_.empty())
            return -1;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(replies_.front().due - now).count();
        return static_cast<int>(std::max<long long>(wait, 0));
    }

private:
    struct Pending {
        FrontEndClock::time_point due;
        std::vector<std::uint8_t> bytes;
    };
    std::deque<Pending> replies_;
};

}  // namespace tyx::sim
