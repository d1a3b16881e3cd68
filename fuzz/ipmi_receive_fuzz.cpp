// Arbitrary bytes as what the IPMI driver hands back: a sequence of replies,
// each a 16-bit little-endian data length as the driver reports it (the
// completion code counted), a count N and N bytes (the completion code and
// data; at most what the receive buffer holds is copied). When the input
// runs out, receiving fails as on a driver error. The replies answer an RMC
// CLI transfer, doorbell polls of both kinds and the App requests in turn.
#include <linux/ipmi.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/Clock.h"
#include "core/internal/ClockSeam.h"
#include "daemon/IPMIUtils.h"
#include "daemon/internal/IpmiDeviceSeam.h"
#include "fuzz/FuzzSupport.h"

namespace {

class ReplyDevice : public ipmi::IpmiDevice {
public:
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    long msgid = 0;

    int open(const char*, int) override { return 3; }
    int send(int, ipmi_req& request) override
    {
        if (request.msg.data_len > IPMI_MAX_MSG_LENGTH
            || (request.msg.data_len > 0 && request.msg.data == nullptr))
            std::abort();
        msgid = request.msgid;
        return 0;
    }
    int wait(int, short& revents) override
    {
        revents = POLLIN;
        return 1;
    }
    int receive(int, ipmi_recv& response) override
    {
        if (end - next < 3) {
            errno = EIO;
            return -1;
        }
        unsigned reported = next[0] | next[1] << 8;
        size_t count = std::min<size_t>(next[2], end - next - 3);
        const uint8_t* bytes = next + 3;
        next = bytes + count;
        response.recv_type = IPMI_RESPONSE_RECV_TYPE;
        response.msgid = msgid;
        std::memcpy(response.msg.data, bytes, std::min<size_t>(count, response.msg.data_len));
        response.msg.data_len = static_cast<unsigned short>(reported);
        return 0;
    }
    int close(int) override { return 0; }
};

class StillClock : public tyx::Clock {
public:
    std::time_t now() override { return 1700000000; }
    void sleepFor(std::chrono::milliseconds) override { }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tyx::fuzz::logEverythingNowhere();
    static StillClock clock;
    static ReplyDevice device;
    tyx::setClock(&clock);
    ipmi::setIpmiDevice(&device);
    device.next = data;
    device.end = data + size;

    ipmi::IPMIUtils connection;
    int delivered = connection.RMC_CLI_Cmd_Execution("WriteInventory", std::string(300, 'x'));
    if (delivered != 0 && delivered != 1)
        std::abort();
    (void)connection.checkIPMIDBRequest();
    for (int kind : { 1, 2 }) {
        int answer = connection.checkIPMIDBGenericRequest(kind);
        if (answer < 0 || answer > 2)
            std::abort();
    }
    ipmi::_GET_DEVICE_ID id {};
    (void)ipmi::GetDeviceIdInfo(id);
    ipmi::_GET_BMC_CAPABILITIES capabilities {};
    (void)ipmi::GetCapabilities(capabilities);
    int partition = ipmi::GetPartitionId(0);
    if (partition != 0 && partition != 1)
        std::abort();
    return 0;
}
