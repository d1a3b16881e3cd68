#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/internal/IpmiDeviceSeam.h"

namespace tyx::test {

// One request as the driver received it.
struct IpmiRequest {
    int fd = -1;
    unsigned char netfn = 0;
    unsigned char cmd = 0;
    std::vector<unsigned char> data;
};

// What the BMC answers: the completion code, then data; the driver reports
// a data length of 1 + data.size().
struct IpmiReply {
    unsigned char completionCode = 0;
    std::vector<unsigned char> data;
};

// A scripted IPMI driver for the life of the object, safe across threads.
// It checks the records it is handed as the kernel driver does, records
// every request, and counts requests that arrive on another connection
// while an RMC CLI transfer is between its first packet and its last reply.
// By default the device is present and the responder answers an RMC CLI
// packet with status 0 and a fresh echo (0x12, 0x34 + packet number), and
// every other request with completion code 0 and no data.
class FakeIpmiDevice : public ipmi::IpmiDevice {
public:
    enum class Call { Open, Send, Wait, Receive, Close };
    using Responder = std::function<IpmiReply(const IpmiRequest&)>;

    FakeIpmiDevice();
    ~FakeIpmiDevice() override;
    FakeIpmiDevice(const FakeIpmiDevice&) = delete;
    FakeIpmiDevice& operator=(const FakeIpmiDevice&) = delete;

    // When not present, open fails with ENOENT.
    void setPresent(bool present);
    // Answers each later request; called at send time.
    void respond(Responder responder);
    // The next `times` calls of the kind fail with error (EINTR included);
    // queued after earlier ones, and an error of 0 lets its call through.
    void fail(Call call, int error, int times = 1);
    // The next wait reports these events instead of POLLIN.
    void nextWaitEvents(short revents);
    // Runs just before a descriptor is closed.
    void onClose(std::function<void(int fd)> action);

    std::vector<IpmiRequest> requests() const;
    // Flags of every open, successful or not.
    std::vector<int> openFlags() const;
    // Descriptors handed out, in order, and those closed.
    std::vector<int> opened() const;
    std::vector<int> closed() const;
    // Calls made of a kind, failed ones included.
    int calls(Call call) const;
    // Records the driver would refuse or a misuse of the device.
    std::vector<std::string> violations() const;
    int overlaps() const;

    int open(const char* path, int flags) override;
    int send(int fd, ipmi_req& request) override;
    int wait(int fd, short& revents) override;
    int receive(int fd, ipmi_recv& response) override;
    int close(int fd) override;

private:
    struct Pending {
        IpmiRequest request;
        long msgid;
        IpmiReply reply;
    };
    bool injectedFailure(Call call);
    void trackTransfer(const IpmiRequest& request);
    void endTransferOnReply(const Pending& pending);
    void violation(std::string text);

    mutable std::mutex mutex;
    bool present = true;
    Responder responder;
    std::map<Call, std::deque<int>> failures;
    std::map<Call, int> callCount;
    std::deque<short> waitEvents;
    std::function<void(int)> closeAction;
    int nextFd = 100;
    int packetNumber = 0;
    std::map<int, std::deque<Pending>> pending;
    std::vector<IpmiRequest> seen;
    std::vector<int> flags;
    std::vector<int> openedFds;
    std::vector<int> closedFds;
    std::vector<std::string> problems;
    int overlapCount = 0;
    // The RMC CLI transfer in progress: its connection and the payload
    // bytes still to come; the last packet's reply ends it.
    int transferFd = -1;
    size_t transferRemaining = 0;
    bool transferLastSent = false;
};

}  // namespace tyx::test
