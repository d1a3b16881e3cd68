#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

namespace tyx::test {

// Stands in for the RMC link's command transfer for the life of the object:
// every command is recorded in order as it starts and answered with the
// scripted result (0, delivered, unless told otherwise).
class RmcTransferCapture {
public:
    struct Command {
        std::string name;
        std::string payload;
    };

    RmcTransferCapture();
    ~RmcTransferCapture();
    RmcTransferCapture(const RmcTransferCapture&) = delete;
    RmcTransferCapture& operator=(const RmcTransferCapture&) = delete;

    // The result of every later transfer: 0 delivered, 1 failed.
    void answer(int result);
    // Later transfers are recorded, then wait until release().
    void hold();
    void release();

    std::vector<Command> commands() const;
    // The payloads of the commands named name, in order.
    std::vector<std::string> payloads(const std::string& name) const;
    // Those payloads parsed; one that is not JSON fails the calling test.
    std::vector<Json::Value> documents(const std::string& name) const;
    // Waits until at least count commands have started; false on timeout.
    bool waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    int transfer(const std::string& name, const std::string& payload);

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Command> seen;
    int result = 0;
    bool held = false;
};

}  // namespace tyx::test
