/*
 * Exchanges single requests and responses with the BMC through the IPMI device, each IPMIUtils
 * object holding one descriptor from construction to destruction. The exchange itself is in
 * execute: send, wait for a response, receive it, copy out the data behind the completion code.
 * The generic doorbell check calls it under the process-wide mlock and has the reply judged by
 * checkIPMIBuffer. The free functions each open a connection for one exchange and take no lock.
 * Since a failed opening is not reported, callers learn of it only from a failed exchange.
 */
#include "daemon/IPMIUtils.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "core/Clock.h"
#include "core/CommandRunner.h"
#include "core/Log.h"
#include "daemon/RmcReply.h"
#include "daemon/internal/IpmiDeviceSeam.h"

namespace ipmi {

// Constant-initialised, so it can be locked even during static initialisation.
constinit std::mutex IPMIUtils::mlock;

namespace {

constexpr const char* moduleTag = "IPMI";
constexpr const char* devicePath = "/dev/ipmi0";
constexpr int openAttempts = 2;
constexpr auto setupPause = std::chrono::seconds(3);

// Run, results ignored, after each failed open of the device.
constexpr const char* setupCommands[] = {
    "modprobe ipmi_msghandler > /dev/null 2>&1",
    "modprobe ipmi_si > /dev/null 2>&1",
    "modprobe ipmi_devintf > /dev/null 2>&1",
    "modprobe ipmi_watchdog > /dev/null 2>&1",
    "modprobe ipmi_ssif > /dev/null 2>&1",
    R"(mknod -m 0600 /dev/ipmi0 c `cat /proc/devices | grep ipmidev |cut -d " " -f 1` 0 > /dev/null 2>&1)",
};

constexpr size_t addressBufferSize = 40;
constexpr size_t dataBufferSize = IPMI_MAX_MSG_LENGTH;
// The copy in execute starts at offset 1 and takes at most 255 bytes, so the last index it can
// reach is 255.
static_assert(dataBufferSize == 272);

constexpr unsigned char appNetfn = 0x06;
constexpr unsigned char getDeviceIdCommand = 0x01;
constexpr unsigned char deviceIdCapacity = sizeof(_GET_DEVICE_ID);
constexpr unsigned char getCapabilitiesCommand = 0x36;
constexpr unsigned char capabilitiesCapacity = sizeof(_GET_BMC_CAPABILITIES);
constexpr unsigned char partitionNetfn = 0x34;
constexpr unsigned char partitionCommand = 0x08;
constexpr unsigned char partitionCapacity = 8;
constexpr size_t partitionBufferSize = 512;
constexpr unsigned char noData = 0;

// The daemon's signal handlers do not restart calls, and a shell child's
// SIGCHLD may land on any thread: an interrupted call is repeated.
template <typename Call> int retryInterrupted(Call call)
{
    int result;
    do {
        // errno is looked at only after a -1, since a successful call need not reset it.
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// Waits, with no time limit, until a response can be received. A hang-up or
// an error counts as readable (the receive then fails), as select has it.
bool waitForResponse(IpmiDevice& device, int fd)
{
    short revents = 0;
    int ready = retryInterrupted([&] { return device.wait(fd, revents); });
    // POLLNVAL means that the descriptor is not open, so a receive would be pointless; it rules
    // out success even beside other bits.
    return ready > 0 && (revents & POLLNVAL) == 0 && (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

IPMIUtils::IPMIUtils()
{
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        // Shell commands run while connections are open; they must not inherit one.
        fd = ipmiDevice().open(devicePath, O_RDWR | O_CLOEXEC);
        if (fd >= 0)
            return;
        for (const char* command : setupCommands)
            tyx::commandRunner().run(command);
        tyx::wallClock().sleepFor(setupPause);
    }
}

IPMIUtils::~IPMIUtils()
{
    if (fd >= 0)
        ipmiDevice().close(fd);
}

bool IPMIUtils::execute(unsigned char netfn, unsigned char cmd, unsigned char /*lun*/,
    const unsigned char* data, const unsigned char& dataLength, unsigned char* response,
    const unsigned char& capacity, ReplyStatus* status)
{
    TYX_LOG_DEBUG(moduleTag, "rs %d\n", capacity);
    if (fd < 0)
        return false;
    IpmiDevice& device = ipmiDevice();

    // request only points to this address, so it must stay alive until the send has returned.
    ipmi_system_interface_addr address {};
    address.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    address.channel = IPMI_BMC_CHANNEL;
    address.lun = 0;
    ipmi_req request {};
    request.addr = reinterpret_cast<unsigned char*>(&address);
    request.addr_len = sizeof address;
    request.msg.netfn = netfn;
    request.msg.cmd = cmd;
    request.msg.data_len = dataLength;
    // The driver's structure declares data non-const, hence the cast. With a length of 0 the
    // caller's pointer is not passed on.
    request.msg.data = dataLength != 0 ? const_cast<unsigned char*>(data) : nullptr;
    int sent = retryInterrupted([&] { return device.send(fd, request); });
    if (sent != 0) {
        TYX_LOG_DEBUG(moduleTag, "Request ioctl failure with error code : %d", sent);
        return false;
    }

    if (!waitForResponse(device, fd))
        return false;

    unsigned char addressBuffer[addressBufferSize] {};
    unsigned char dataBuffer[dataBufferSize] {};
    ipmi_recv received {};
    received.addr = addressBuffer;
    received.addr_len = sizeof addressBuffer;
    received.msg.data = dataBuffer;
    received.msg.data_len = sizeof dataBuffer;
    if (retryInterrupted([&] { return device.receive(fd, received); }) != 0) {
        TYX_LOG_DEBUG(moduleTag, "Response ioctl failure");
        return false;
    }

    unsigned int length = received.msg.data_len;
    // capacity is at most 255, so the copy stays inside the 272-byte buffer.
    unsigned int copied = std::min<unsigned int>(length, capacity);
    TYX_LOG_DEBUG(moduleTag, "size %d, rs %d, dl %d\n", copied, capacity, length);
    // Offset 1 skips the completion code, which length includes. A 16-byte response with capacity
    // 20 thus copies indexes 1 to 16, and index 16 is still the buffer's initial zero.
    if (copied > 0)
        std::memcpy(response, dataBuffer + 1, copied);
    if (status != nullptr) {
        // If no byte was received this is the buffer's initial 0, so a caller has to check length
        // before reading it as success.
        status->completionCode = dataBuffer[0];
        status->length = length;
    }
    return true;
}

int IPMIUtils::checkIPMIDBGenericRequest(int kind)
{
    // Zeroed because execute writes only as many bytes as arrived, while the judging may read the
    // whole reply.
    unsigned char reply[doorbellReplyCapacity] {};
    if (kind != 1 && kind != 2) {
        TYX_LOG_ERROR(moduleTag, "An error occurred in checking RMC request via IPMI");
        return 0;
    }
    const unsigned char command = kind == 1 ? 0x81 : 0x82;
    bool exchanged;
    {
        // Covers the exchange alone; the reply is in a local buffer and can be judged after the
        // lock is released.
        std::lock_guard hold(mlock);
        exchanged = execute(rmcNetfn, command, 0, nullptr, noData, reply, doorbellReplyCapacity);
    }
    if (!exchanged) {
        TYX_LOG_ERROR(moduleTag, "An error occurred in checking RMC request via IPMI");
        return 0;
    }
    return checkIPMIBuffer(kind, reply);
}

int IPMIUtils::checkIPMIBuffer(int kind, const unsigned char* reply)
{
    // reply must hold doorbellReplyCapacity bytes for this kind; kind 2 reads only the first four.
    if (kind == 1)
        return doorbellAsksForInventory(doorbellText(reply, doorbellReplyCapacity)) ? 1 : 0;
    if (kind == 2) {
        // Bytes 01 00 00 00 read as 1 and give 1; an all-zero reply gives 2. The last byte is
        // widened to unsigned first, as shifting it by 24 as an int could run into the sign bit.
        uint32_t value = reply[0] | reply[1] << 8 | reply[2] << 16 | static_cast<uint32_t>(reply[3]) << 24;
        return value == 1 ? 1 : 2;
    }
    return 0;
}

bool GetDeviceIdInfo(_GET_DEVICE_ID& record)
{
    IPMIUtils connection;
    // The data lands directly in record, which consists of unsigned char fields and so has no
    // padding. A short response leaves the remaining fields as the caller set them.
    return connection.execute(appNetfn, getDeviceIdCommand, 0, nullptr, noData,
        reinterpret_cast<unsigned char*>(&record), deviceIdCapacity);
}

bool GetCapabilities(_GET_BMC_CAPABILITIES& record)
{
    IPMIUtils connection;
    return connection.execute(appNetfn, getCapabilitiesCommand, 0, nullptr, noData,
        reinterpret_cast<unsigned char*>(&record), capabilitiesCapacity);
}

int GetPartitionId(unsigned int /*partition*/)
{
    // nothrow turns a failed allocation into the null tested below, and the trailing () zeroes the
    // buffer, so a response without data gives 0.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[partitionBufferSize]());
    if (!buffer) {
        TYX_LOG_ERROR(moduleTag, "Unable to malloc enough memory for responseBuffer.");
        return 0;
    }
    IPMIUtils connection;
    // At most partitionCapacity bytes are written, well within the buffer.
    bool exchanged = connection.execute(
        partitionNetfn, partitionCommand, 0, nullptr, noData, buffer.get(), partitionCapacity);
    return exchanged && (buffer[0] & 0x01) != 0 ? 1 : 0;
}

}  // namespace ipmi
