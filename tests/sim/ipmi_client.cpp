// tyx-ipmi-client: drives /dev/ipmi0 the way the daemon does (open, SEND,
// poll, RECEIVE_MSG_TRUNC), for the tests of the IPMI stand-in and the
// simulated RMC. Prints one line per result; every reply's fields are
// checked against the request and a mismatch ends it with status 4.
//   transfer NAME FILE      one RMC CLI command transfer of FILE's text
//   exchange NETFN CMD      one exchange without data: "cc=0x.. len=L data=HEX"
//   early NETFN CMD         receive right after sending, then wait and receive
//   parallel                two devices, a doorbell poll on the first and Get
//                           Device ID on the second: which answers first
//   checks                  the driver's argument checks: "<check> <ok|ERRNO>"
//   hangup                  open, wait for a line on standard input, then poll,
//                           receive and send
#include <fcntl.h>
#include <linux/ipmi.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/CliSender.h"

extern "C" {
// Entry points that glibc's fortified headers can substitute for open calls without a mode
// argument. Declaring them by hand lets checkOpens call each one by name, whatever fortify setting
// this program is built with.
int __open_2(const char*, int);
int __open64_2(const char*, int);
int __openat_2(int, const char*, int);
int __openat64_2(int, const char*, int);
}

namespace {

constexpr const char* device = "/dev/ipmi0";
// Every Request takes the next number, so receive can tell the reply to its own request from one
// that belongs to an earlier request.
long nextMsgid = 0x1000;

// Falls back to the decimal number when glibc knows no name for the value, because strerrorname_np
// then returns null.
std::string errorName(int error)
{
    const char* name = strerrorname_np(error);
    return name ? name : std::to_string(error);
}

// Pads to two digits, so 1 gives "0x01". The buffer has room for the prefix, five digits and the
// terminating zero; callers pass byte values.
std::string hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Writes to standard output, where the result lines go, so a test reading those sees the reason
// too. std::exit runs no destructors of the callers' locals.
[[noreturn]] void fatal(const std::string& text)
{
    std::cout << text << std::endl;
    std::exit(4);
}

// Never returns a negative descriptor: a failed open ends the program through fatal, which is why
// the callers use the result unchecked.
int openDevice()
{
    int fd = open(device, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fatal("open " + errorName(errno));
    return fd;
}

// cc and data mean something only while error is 0. The completion code is split off into cc, so
// data starts with the byte after it.
struct Reply {
    int error = 0;  // errno of the failing call, 0 when a reply was received
    std::uint8_t cc = 0;
    std::vector<std::uint8_t> data;
};

// The request record as the daemon fills it.
struct Request {
    ipmi_system_interface_addr address { IPMI_SYSTEM_INTERFACE_ADDR_TYPE, IPMI_BMC_CHANNEL, 0 };
    ipmi_req req {};
    // The data is not copied, so the caller's buffer has to stay alive until the request has been
    // sent.
    Request(std::uint8_t netfn, std::uint8_t cmd, const std::uint8_t* data, unsigned short length)
    {
        // req points into this same object. A copied Request would still point at the address of
        // the one it was copied from, so requests are passed by reference.
        req.addr = reinterpret_cast<unsigned char*>(&address);
        req.addr_len = sizeof address;
        req.msgid = nextMsgid++;
        req.msg.netfn = netfn;
        req.msg.cmd = cmd;
        req.msg.data_len = length;
        // Without data the pointer is null, which lets checks set up the opposite case, a pointer
        // with length 0. The cast is needed because the kernel's struct takes a non-const pointer.
        req.msg.data = length ? const_cast<std::uint8_t*>(data) : nullptr;
    }
};

// Returns 0 or a positive errno value, and repeats the call when a signal interrupts it.
int send(int fd, Request& request)
{
    int rc;
    do
        rc = ioctl(fd, IPMICTL_SEND_COMMAND, &request.req);
    while (rc < 0 && errno == EINTR);
    return rc < 0 ? errno : 0;
}

// Waits without a time limit. A hangup also returns 0, because revents is not looked at; the
// receive that follows then reports the error.
int waitReadable(int fd)
{
    pollfd p { fd, POLLIN, 0 };
    int rc;
    do
        rc = poll(&p, 1, -1);
    while (rc < 0 && errno == EINTR);
    return rc < 0 ? errno : 0;
}

// RECEIVE_MSG_TRUNC into the daemon's buffers; the fields must answer request.
Reply receive(int fd, const Request& request)
{
    unsigned char address[40] {};
    unsigned char data[272] {};
    ipmi_recv recv {};
    recv.addr = address;
    recv.addr_len = sizeof address;
    recv.msg.data = data;
    // data_len and addr_len work both ways: they go in as the room in the buffers and come back as
    // the lengths received.
    recv.msg.data_len = sizeof data;
    Reply reply;
    if (ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &recv) != 0) {
        reply.error = errno;
        return reply;
    }
    // Copied out rather than cast, because a plain byte array need not be aligned for the struct.
    ipmi_system_interface_addr from;
    std::memcpy(&from, address, sizeof from);
    // A response carries the request's netfn with the lowest bit set, so 0x06 is answered by 0x07.
    // At least one byte is required because data[0] is the completion code and the copy below
    // starts after it.
    if (recv.recv_type != IPMI_RESPONSE_RECV_TYPE || recv.addr_len != sizeof from
        || from.addr_type != IPMI_SYSTEM_INTERFACE_ADDR_TYPE || from.channel != IPMI_BMC_CHANNEL
        || recv.msgid != request.req.msgid || recv.msg.netfn != (request.req.msg.netfn | 1)
        || recv.msg.cmd != request.req.msg.cmd || recv.msg.data_len < 1)
        fatal("bad-fields recv_type=" + std::to_string(recv.recv_type) + " netfn=" + hex(recv.msg.netfn)
            + " msgid=" + std::to_string(recv.msgid));
    reply.cc = data[0];
    reply.data.assign(data + 1, data + recv.msg.data_len);
    return reply;
}

Reply exchange(int fd, std::uint8_t netfn, std::uint8_t cmd, const std::uint8_t* data, unsigned short length)
{
    Request request(netfn, cmd, data, length);
    Reply reply;
    // The assignments keep the errno of the first step that fails. A failed send skips the wait,
    // which would otherwise block for a reply that is not coming.
    if ((reply.error = send(fd, request)) || (reply.error = waitReadable(fd)))
        return reply;
    return receive(fd, request);
}

std::string describe(const Reply& reply)
{
    if (reply.error)
        return errorName(reply.error);
    // len counts the completion code as well, hence the + 1: cc 0 with data 0x20 0x01 prints
    // "cc=0x00 len=3 data=2001".
    std::string text = "cc=" + hex(reply.cc) + " len=" + std::to_string(reply.data.size() + 1) + " data=";
    for (auto b : reply.data) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", b);
        text += byte;
    }
    return text;
}

// Status 1 means a system call failed. Transfers that are delivered, stopped or badly answered all
// return 0, so a caller has to read the printed line to tell them apart.
int transfer(const std::string& name, const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    tyx::test::CliSender sender(name, text.str());
    int fd = openDevice();
    tyx::test::CliSender::Echo echo {};
    for (unsigned k = 1; k <= sender.packets(); ++k) {
        auto packet = sender.packet(k, echo);
        Reply reply = exchange(fd, 0x3A, 0x80, packet.data(), packet.size());
        if (reply.error) {
            std::cout << "failed packet=" << k << " errno=" << errorName(reply.error) << std::endl;
            return 1;
        }
        // Four data bytes are needed because the code below reads data[0] as status, data[1] and
        // data[2] as echo and data[3] as exit code.
        if (reply.cc != 0 || reply.data.size() < 4) {
            std::cout << "bad-reply packet=" << k << " cc=" << hex(reply.cc)
                      << " len=" << reply.data.size() + 1 << std::endl;
            return 0;
        }
        // A status above 2 ends the transfer at any packet. Values 0 to 2 let it go on, and count
        // as delivered on the last packet.
        if (reply.data[0] > 2) {
            std::cout << "stopped packet=" << k << " status=" << hex(reply.data[0])
                      << " exit=" << hex(reply.data[3]) << std::endl;
            return 0;
        }
        if (k == sender.packets()) {
            std::cout << "delivered packets=" << k << " status=" << hex(reply.data[0]) << std::endl;
            return 0;
        }
        // The next packet has to carry the echo of this reply, so packets cannot be built ahead of
        // time.
        echo = { reply.data[1], reply.data[2] };
    }
    return 0;
}

int early(std::uint8_t netfn, std::uint8_t cmd)
{
    int fd = openDevice();
    Request request(netfn, cmd, nullptr, 0);
    if (int error = send(fd, request))
        fatal("send " + errorName(error));
    // Receives without polling first, to show what the device answers while the reply is still on
    // its way. If the reply were already taken here, the wait below would have nothing to wake it.
    std::cout << "first " << describe(receive(fd, request)) << std::endl;
    waitReadable(fd);
    std::cout << "then " << describe(receive(fd, request)) << std::endl;
    return 0;
}

int parallel()
{
    int slow = openDevice(), fast = openDevice();
    Request poll1(0x3A, 0x81, nullptr, 0), id(0x06, 0x01, nullptr, 0);
    // The slow request goes out first, so a device side that served both descriptors from one
    // queue would answer it first and be noticed.
    if (send(slow, poll1) || send(fast, id))
        fatal("send failed");
    pollfd p[2] = { { slow, POLLIN, 0 }, { fast, POLLIN, 0 } };
    poll(p, 2, -1);
    // Prints "second" only when the fast device alone is readable; both being ready at once counts
    // as "first".
    std::cout << "first " << ((p[1].revents & POLLIN) && !(p[0].revents & POLLIN) ? "second" : "first")
              << std::endl;
    waitReadable(slow);
    std::cout << "slow " << describe(receive(slow, poll1)) << std::endl;
    std::cout << "fast " << describe(receive(fast, id)) << std::endl;
    return 0;
}

// Reads errno, so it must be applied straight to the outcome of the call, with no other call in
// between.
std::string result(int rc)
{
    return rc == 0 ? "ok" : errorName(errno);
}

void checkOpens()
{
    auto socketFd = [](int fd) {
        struct stat st;
        bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
        if (fd >= 0)
            close(fd);
        return ok ? "ok" : "not-a-socket";
    };
    std::cout << "open64 " << socketFd(open64(device, O_RDWR)) << "\n"
              << "openat " << socketFd(openat(AT_FDCWD, device, O_RDWR)) << "\n"
              << "openat64 " << socketFd(openat64(AT_FDCWD, device, O_RDWR)) << "\n"
              << "__open_2 " << socketFd(__open_2(device, O_RDWR)) << "\n"
              << "__open64_2 " << socketFd(__open64_2(device, O_RDWR)) << "\n"
              << "__openat_2 " << socketFd(__openat_2(AT_FDCWD, device, O_RDWR)) << "\n"
              << "__openat64_2 " << socketFd(__openat64_2(AT_FDCWD, device, O_RDWR)) << "\n";
    // Opens once with the flag and once without, so setting it on every descriptor is caught just
    // like never setting it.
    int withFlag = open(device, O_RDWR | O_CLOEXEC), without = open(device, O_RDWR);
    std::cout << "cloexec "
              << ((fcntl(withFlag, F_GETFD) & FD_CLOEXEC) && !(fcntl(without, F_GETFD) & FD_CLOEXEC)
                         ? "ok"
                         : "wrong")
              << "\n";
    close(withFlag);
    close(without);
}

int checks()
{
    checkOpens();
    int fd = openDevice();
    std::uint8_t data[300] {};
    // Starts from a valid request each time and lets the caller change it, so the printed errno
    // belongs to that one change. It calls ioctl directly because result needs the raw return
    // value.
    auto trySend = [&](auto change) {
        Request request(0x06, 0x01, nullptr, 0);
        change(request);
        return result(ioctl(fd, IPMICTL_SEND_COMMAND, &request.req));
    };
    std::cout << "send-addr-type " << trySend([](Request& r) { r.address.addr_type = IPMI_IPMB_ADDR_TYPE; })
              << "\n"
              << "send-channel " << trySend([](Request& r) { r.address.channel = 0; }) << "\n"
              << "send-addr-len " << trySend([](Request& r) { r.req.addr_len = 7; }) << "\n"
              << "send-data-len " << trySend([&](Request& r) {
                     r.req.msg.data = data;
                     // One more than the 272-byte receive buffers. The array has 300 bytes, so the
                     // pointer is good for the whole length and only the length itself is on
                     // trial.
                     r.req.msg.data_len = 273;
                 })
              << "\n"
              << "send-data-without-len " << trySend([&](Request& r) { r.req.msg.data = data; }) << "\n";

    unsigned char address[40];
    unsigned char buffer[272];
    ipmi_recv recv {};
    // recv lives outside the lambda so the caller can print the length the ioctl wrote back. It is
    // reset on each call because the previous one overwrote its length fields.
    auto tryReceive = [&](unsigned addrLen, unsigned short dataLen) {
        recv = {};
        recv.addr = address;
        recv.addr_len = addrLen;
        recv.msg.data = buffer;
        recv.msg.data_len = dataLen;
        return result(ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &recv));
    };
    std::cout << "receive-empty " << tryReceive(40, 272) << "\n";
    Request id(0x06, 0x01, nullptr, 0);
    send(fd, id);
    waitReadable(fd);
    // Four bytes cannot hold the 8-byte system interface address.
    std::cout << "receive-short-address " << tryReceive(4, 272) << "\n";
    // No new request is sent in between, so this shows whether the failed receive left the reply
    // in the queue. Since C++17 the operands of << run left to right, so data_len is read after
    // the ioctl.
    std::cout << "receive-kept " << tryReceive(40, 272) << " len=" << recv.msg.data_len << "\n";
    send(fd, id);
    waitReadable(fd);
    // Offers only 4 bytes for the reply. The receive after it, again without a new request, shows
    // whether a truncated reply is used up, unlike the one refused above.
    std::cout << "receive-truncated " << tryReceive(40, 4) << " len=" << recv.msg.data_len << "\n";
    std::cout << "receive-consumed " << tryReceive(40, 272) << "\n";
    std::cout << "other-ioctl " << result(ioctl(fd, IPMICTL_RECEIVE_MSG, &recv)) << "\n";

    // An ioctl on a descriptor that is not the device has to reach the kernel. Three bytes wait in
    // the pipe, so FIONREAD gives 3, while -1 would mean queued was never written.
    int fds[2];
    int queued = -1;
    if (pipe(fds) != 0 || write(fds[1], "abc", 3) != 3)
        fatal("pipe");
    std::cout << "passthrough " << result(ioctl(fds[0], FIONREAD, &queued)) << " queued=" << queued
              << std::endl;
    return 0;
}

int hangup()
{
    int fd = openDevice();
    // Flushed at once, so whoever drives the program knows the device is open before it breaks the
    // connection and sends the line awaited below.
    std::cout << "open" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    pollfd p { fd, POLLIN, 0 };
    poll(&p, 1, -1);
    std::cout << "poll" << ((p.revents & POLLHUP) ? " hup" : "") << std::endl;
    // Not sent before the receive; receive only needs it to compare fields with if a message does
    // turn up.
    Request request(0x06, 0x01, nullptr, 0);
    std::cout << "receive " << describe(receive(fd, request)) << std::endl;
    std::cout << "send " << result(ioctl(fd, IPMICTL_SEND_COMMAND, &request.req)) << std::endl;
    return 0;
}

// Base 0 accepts 0x3A as well as 58, and reads a leading 0 as octal. Larger values keep their low
// byte, so 0x106 becomes 0x06.
std::uint8_t byteArg(const char* text)
{
    return static_cast<std::uint8_t>(std::strtoul(text, nullptr, 0));
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "transfer" && argc == 4)
        return transfer(argv[2], argv[3]);
    if (mode == "exchange" && argc == 4) {
        int fd = openDevice();
        std::cout << describe(exchange(fd, byteArg(argv[2]), byteArg(argv[3]), nullptr, 0)) << std::endl;
        return 0;
    }
    if (mode == "early" && argc == 4)
        return early(byteArg(argv[2]), byteArg(argv[3]));
    if (mode == "parallel")
        return parallel();
    if (mode == "checks")
        return checks();
    if (mode == "hangup")
        return hangup();
    std::cerr
        << "usage: tyx-ipmi-client transfer NAME FILE | exchange NETFN CMD | early NETFN CMD | parallel | "
           "checks | hangup\n";
    return 2;
}
