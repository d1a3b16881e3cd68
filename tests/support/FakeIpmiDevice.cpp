/*
 * Plays the IPMI device in memory from construction to destruction and checks how it is called.
 * open() creates a queue in pending for the new descriptor, send() asks the responder and queues
 * its reply there, wait() reports it, and receive() takes it out and fills the caller's buffers.
 * Calls of an unexpected form are collected as violations, and some of them fail as well.
 * Transfers of several packets are followed too, so that requests from another descriptor in the
 * middle of one are counted as overlaps. One mutex guards the state.
 */
#include "tests/support/FakeIpmiDevice.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace tyx::test {
namespace {

constexpr unsigned char rmcNetfn = 0x3A;
constexpr unsigned char cliCommand = 0x80;
constexpr size_t packetSize = 60;
constexpr size_t addressBufferSize = 40;

// The size check also lets trackTransfer() read up to byte 26.
bool isCliPacket(const IpmiRequest& request)
{
    return request.netfn == rmcNetfn && request.cmd == cliCommand && request.data.size() == packetSize;
}

bool allZero(const unsigned char* bytes, size_t size)
{
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

int failWith(int error)
{
    errno = error;
    return -1;
}

}  // namespace

FakeIpmiDevice::FakeIpmiDevice()
{
    responder = [this](const IpmiRequest& request) {
        IpmiReply reply;
        // Replies to CLI packets differ in their third byte, 0x34, then 0x35 and so on; other
        // requests get an IpmiReply left as constructed.
        if (isCliPacket(request))
            reply.data = { 0, 0x12, static_cast<unsigned char>(0x34 + packetNumber++), 0 };
        return reply;
    };
    ipmi::setIpmiDevice(this);
}

FakeIpmiDevice::~FakeIpmiDevice()
{
    ipmi::setIpmiDevice(nullptr);
}

void FakeIpmiDevice::setPresent(bool isPresent)
{
    std::lock_guard lock(mutex);
    present = isPresent;
}

void FakeIpmiDevice::respond(Responder newResponder)
{
    std::lock_guard lock(mutex);
    responder = std::move(newResponder);
}

void FakeIpmiDevice::fail(Call call, int error, int times)
{
    std::lock_guard lock(mutex);
    // Queued errors are used one per call, and a 0 lets its call through: fail(Call::Send, 0, 2)
    // followed by fail(Call::Send, EIO, 1) fails the third send.
    for (int i = 0; i < times; ++i)
        failures[call].push_back(error);
}

void FakeIpmiDevice::nextWaitEvents(short revents)
{
    std::lock_guard lock(mutex);
    waitEvents.push_back(revents);
}

void FakeIpmiDevice::onClose(std::function<void(int fd)> action)
{
    std::lock_guard lock(mutex);
    closeAction = std::move(action);
}

std::vector<IpmiRequest> FakeIpmiDevice::requests() const
{
    std::lock_guard lock(mutex);
    return seen;
}

std::vector<int> FakeIpmiDevice::openFlags() const
{
    std::lock_guard lock(mutex);
    return flags;
}

std::vector<int> FakeIpmiDevice::opened() const
{
    std::lock_guard lock(mutex);
    return openedFds;
}

std::vector<int> FakeIpmiDevice::closed() const
{
    std::lock_guard lock(mutex);
    return closedFds;
}

int FakeIpmiDevice::calls(Call call) const
{
    std::lock_guard lock(mutex);
    auto it = callCount.find(call);
    return it == callCount.end() ? 0 : it->second;
}

std::vector<std::string> FakeIpmiDevice::violations() const
{
    std::lock_guard lock(mutex);
    return problems;
}

int FakeIpmiDevice::overlaps() const
{
    std::lock_guard lock(mutex);
    return overlapCount;
}

// Called with the mutex held; the call is counted whether or not it fails.
bool FakeIpmiDevice::injectedFailure(Call call)
{
    ++callCount[call];
    auto& queue = failures[call];
    if (queue.empty())
        return false;
    int error = queue.front();
    queue.pop_front();
    if (error == 0)
        return false;
    errno = error;
    return true;
}

void FakeIpmiDevice::violation(std::string text)
{
    problems.push_back(std::move(text));
}

int FakeIpmiDevice::open(const char* path, int openFlags)
{
    std::lock_guard lock(mutex);
    flags.push_back(openFlags);
    if (injectedFailure(Call::Open))
        return -1;
    if (!present)
        return failWith(ENOENT);
    // Another path is noted, but the open still succeeds.
    if (std::strcmp(path, "/dev/ipmi0") != 0)
        violation(std::string("open of ") + path);
    int fd = nextFd++;
    openedFds.push_back(fd);
    // The empty queue marks the descriptor as open; send(), wait(), receive() and close() look for
    // it.
    pending[fd];
    return fd;
}

int FakeIpmiDevice::send(int fd, ipmi_req& request)
{
    std::lock_guard lock(mutex);
    if (injectedFailure(Call::Send))
        return -1;
    if (pending.count(fd) == 0)
        return failWith(EBADF);
    if (request.addr == nullptr || request.addr_len < sizeof(ipmi_system_interface_addr)) {
        violation("request address missing or short");
        return failWith(EINVAL);
    }
    ipmi_system_interface_addr address;
    std::memcpy(&address, request.addr, sizeof address);
    if (address.addr_type != IPMI_SYSTEM_INTERFACE_ADDR_TYPE || address.channel != IPMI_BMC_CHANNEL
        || address.lun != 0 || request.addr_len != sizeof address)
        violation("request address not the system interface");
    if (request.msgid != 0)
        violation("request message id not cleared");
    if (request.msg.data_len > IPMI_MAX_MSG_LENGTH) {
        violation("request data too long");
        return failWith(EMSGSIZE);
    }
    if (request.msg.data_len == 0 && request.msg.data != nullptr)
        violation("data pointer given with no data");
    if (request.msg.data_len != 0 && request.msg.data == nullptr)
        return failWith(EFAULT);

    IpmiRequest seenRequest;
    seenRequest.fd = fd;
    seenRequest.netfn = request.msg.netfn;
    seenRequest.cmd = request.msg.cmd;
    seenRequest.data.assign(request.msg.data, request.msg.data + request.msg.data_len);
    if (seenRequest.netfn == rmcNetfn && seenRequest.cmd == cliCommand
        && seenRequest.data.size() != packetSize)
        violation("RMC CLI packet of " + std::to_string(seenRequest.data.size()) + " bytes");
    // Requests refused above are not recorded; those with only a noted violation are.
    seen.push_back(seenRequest);
    trackTransfer(seenRequest);
    // The reply is made at send time, under the mutex, and kept with the message id until
    // receive() takes it.
    pending[fd].push_back({ seenRequest, request.msgid, responder(seenRequest) });
    return 0;
}

int FakeIpmiDevice::wait(int fd, short& revents)
{
    // Gives other threads a chance to send between this request and its reply.
    std::this_thread::yield();
    std::lock_guard lock(mutex);
    revents = 0;
    if (injectedFailure(Call::Wait))
        return -1;
    auto it = pending.find(fd);
    if (it == pending.end()) {
        revents = POLLNVAL;
        return 1;
    }
    // Scripted events are used one per wait and come before the queue check, so they are returned
    // even with nothing outstanding.
    if (!waitEvents.empty()) {
        revents = waitEvents.front();
        waitEvents.pop_front();
        return 1;
    }
    if (it->second.empty()) {
        // The real wait would never return.
        violation("wait with no request outstanding");
        return 0;
    }
    revents = POLLIN;
    return 1;
}

int FakeIpmiDevice::receive(int fd, ipmi_recv& response)
{
    std::lock_guard lock(mutex);
    if (injectedFailure(Call::Receive))
        return -1;
    auto it = pending.find(fd);
    if (it == pending.end())
        return failWith(EBADF);
    if (response.addr == nullptr || response.addr_len != addressBufferSize
        || !allZero(response.addr, addressBufferSize))
        violation("response address buffer not 40 cleared bytes");
    if (response.msg.data == nullptr || response.msg.data_len != IPMI_MAX_MSG_LENGTH
        || !allZero(response.msg.data, IPMI_MAX_MSG_LENGTH))
        violation("response data buffer not 272 cleared bytes");
    // Comes after the buffer checks, so that a null pointer is noted as a violation before the
    // call fails.
    if (response.addr == nullptr || response.msg.data == nullptr)
        return failWith(EFAULT);
    if (it->second.empty())
        return failWith(EAGAIN);

    Pending answer = std::move(it->second.front());
    it->second.pop_front();
    endTransferOnReply(answer);
    response.recv_type = IPMI_RESPONSE_RECV_TYPE;
    ipmi_system_interface_addr address {};
    address.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    address.channel = IPMI_BMC_CHANNEL;
    std::memcpy(response.addr, &address, sizeof address);
    response.addr_len = sizeof address;
    response.msgid = answer.msgid;
    // Sets the low bit, so a request's 0x3A comes back as 0x3B.
    response.msg.netfn = static_cast<unsigned char>(answer.request.netfn | 1);
    response.msg.cmd = answer.request.cmd;
    // The completion code takes the first byte, so 271 data bytes fill a 272-byte buffer.
    std::vector<unsigned char> bytes { answer.reply.completionCode };
    bytes.insert(bytes.end(), answer.reply.data.begin(), answer.reply.data.end());
    size_t copied = std::min<size_t>(bytes.size(), response.msg.data_len);
    std::memcpy(response.msg.data, bytes.data(), copied);
    response.msg.data_len = static_cast<unsigned short>(copied);
    // A reply that is too long is cut and the call fails; it has already left the queue, so the
    // rest is lost.
    return copied < bytes.size() ? failWith(EMSGSIZE) : 0;
}

int FakeIpmiDevice::close(int fd)
{
    std::function<void(int)> action;
    {
        std::lock_guard lock(mutex);
        ++callCount[Call::Close];
        // Copied out so that it runs unlocked, while the descriptor still counts as open.
        action = closeAction;
    }
    if (action)
        action(fd);
    std::lock_guard lock(mutex);
    // Recorded even when the descriptor proves unknown.
    closedFds.push_back(fd);
    if (pending.erase(fd) == 0) {
        violation("close of an unknown descriptor");
        return failWith(EBADF);
    }
    // Closing ends an unfinished transfer, so later requests on other descriptors are not
    // overlaps.
    if (fd == transferFd)
        transferFd = -1;
    return 0;
}

void FakeIpmiDevice::trackTransfer(const IpmiRequest& request)
{
    // Any request from another descriptor counts, CLI packet or not.
    if (transferFd != -1 && request.fd != transferFd)
        ++overlapCount;
    if (!isCliPacket(request))
        return;
    if (request.data[2] == 0x14) {
        // The total is read low byte first; the top byte is widened before its shift, which as an
        // int could run into the sign bit.
        uint32_t total = request.data[23] | request.data[24] << 8 | request.data[25] << 16
            | static_cast<uint32_t>(request.data[26]) << 24;
        transferFd = request.fd;
        // The first packet takes up to 33 bytes off the total and later ones up to 57: a total of
        // 100 leaves 67, then 10, then 0.
        transferRemaining = total - std::min<size_t>(total, packetSize - 27);
    } else if (request.fd == transferFd) {
        transferRemaining -= std::min<size_t>(transferRemaining, packetSize - 3);
    }
    transferLastSent = transferRemaining == 0;
}

void FakeIpmiDevice::endTransferOnReply(const Pending& answer)
{
    if (answer.request.fd != transferFd || !isCliPacket(answer.request))
        return;
    const IpmiReply& reply = answer.reply;
    // A nonzero completion code, fewer than four data bytes or a first byte above 2 ends the
    // transfer early.
    bool stopped = reply.completionCode != 0 || reply.data.size() < 4 || reply.data[0] > 2;
    // The transfer lasts until its last packet is answered, so a request from another descriptor
    // between the two is still an overlap.
    if (transferLastSent || stopped)
        transferFd = -1;
}

}  // namespace tyx::test
