// The simulated RMC's ipmi-bmc-extern front end, driven over its stream
// socket the way QEMU drives it: control commands on connecting, requests in
// arbitrary pieces, reconnects.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "sim/rmc/ExternBmcCodec.h"
#include "tests/sim/CliSender.h"
#include "tests/support/RmcSimulator.h"

namespace {

using tyx::sim::ExternDecoder;
using tyx::sim::ExternFrame;
using tyx::sim::ExternRequest;
using tyx::test::CliSender;
using Bytes = std::vector<std::uint8_t>;

// Limit for each single wait in Qemu::reply, so a missing answer fails the test instead of hanging
// it.
constexpr int replyLimitMs = 10000;

// QEMU's side of one connection.
class Qemu {
public:
    // Connects at once. A failure is recorded with ADD_FAILURE, because a constructor cannot use
    // the ASSERT macros, and leaves fd_ at -1.
    explicit Qemu(const std::string& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array, which was zeroed above, so the path always
        // ends with a zero byte.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "connect " << path << ": " << std::strerror(errno);
            close();
        }
    }
    ~Qemu() { close(); }
    Qemu(const Qemu&) = delete;
    Qemu& operator=(const Qemu&) = delete;

    // May be called repeatedly: fd_ becomes -1, so the destructor does not close a descriptor
    // number that has since been reused.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void write(const Bytes& bytes)
    {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // What QEMU sends first: its protocol version and capabilities.
    void hello() { write({ 0xFF, 0x01, 0xA1, 0x08, 0x3F, 0xA1 }); }

    static Bytes request(std::uint8_t msgid, std::uint8_t netfn, std::uint8_t cmd, const Bytes& data = {})
    {
        // The shift leaves the lower two bits at 0, so every request goes to lun 0.
        Bytes body { msgid, static_cast<std::uint8_t>(netfn << 2), cmd };
        body.insert(body.end(), data.begin(), data.end());
        body.push_back(tyx::sim::externChecksum(body));
        return tyx::sim::encodeExternFrame(body, false);
    }

    // The next frame from the BMC, its checksum checked; empty after the time limit.
    Bytes reply()
    {
        // One read may bring several frames, which stay in frames_ for later calls, or only part
        // of one, which stays in decoder_. The socket is therefore read only when no finished
        // frame is left.
        while (frames_.empty()) {
            pollfd p { fd_, POLLIN, 0 };
            std::uint8_t buffer[512];
            ssize_t got = 0;
            // poll also returns 1 when the other side has closed; read then gives 0, and that
            // counts as no reply.
            if (::poll(&p, 1, replyLimitMs) != 1 || (got = ::read(fd_, buffer, sizeof buffer)) <= 0) {
                ADD_FAILURE() << "no reply";
                return {};
            }
            decoder_.feed(std::span(buffer, static_cast<std::size_t>(got)), frames_);
        }
        ExternFrame frame = std::move(frames_.front());
        frames_.erase(frames_.begin());
        EXPECT_FALSE(frame.control);
        // Taken over the whole frame including its checksum byte, the sum is already zero, so the
        // function must return 0.
        EXPECT_EQ(tyx::sim::externChecksum(frame.bytes), 0) << "checksum";
        frame.bytes.pop_back();
        return frame.bytes;
    }

    // One exchange; the reply's completion code and data.
    Bytes exchange(std::uint8_t msgid, std::uint8_t netfn, std::uint8_t cmd, const Bytes& data = {})
    {
        write(request(msgid, netfn, cmd, data));
        Bytes got = reply();
        // msgid, netfn, command and completion code are the least a reply can have. The first
        // three are checked and removed here, so callers get the completion code at index 0.
        if (got.size() < 4) {
            ADD_FAILURE() << "reply of " << got.size() << " bytes";
            return {};
        }
        EXPECT_EQ(got[0], msgid);
        EXPECT_EQ(got[1], (netfn | 1) << 2);
        EXPECT_EQ(got[2], cmd);
        return Bytes(got.begin() + 3, got.end());
    }

    // A whole RMC CLI command transfer; the last reply.
    Bytes transfer(std::uint8_t& msgid, const CliSender& sender)
    {
        Bytes got;
        CliSender::Echo echo {};
        for (unsigned k = 1; k <= sender.packets(); ++k) {
            auto packet = sender.packet(k, echo);
            got = exchange(msgid++, 0x3A, 0x80, Bytes(packet.begin(), packet.end()));
            // A full answer is the completion code and four data bytes. Anything else ends the
            // transfer and is returned for the caller to judge.
            if (got.size() != 5)
                return got;
            // The completion code is still at index 0 here, so the echo sits at 2 and 3.
            echo = { got[2], got[3] };
        }
        return got;
    }

private:
    int fd_ = -1;
    ExternDecoder decoder_;
    std::vector<ExternFrame> frames_;
};

class ExternBmcLink : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim_.start("", true)) << sim_.errors(); }
    // Runs after the test body, when its Qemu objects have already closed their connections. Every
    // test thus also requires the simulator to end with status 0.
    void TearDown() override { EXPECT_EQ(sim_.stop(), 0); }

    tyx::test::RmcSimulator sim_ { TYX_RMC_SIM };
};

TEST_F(ExternBmcLink, AnswersTheDriversProbeAndCarriesATransfer)
{
    Qemu qemu(sim_.externSocket());
    qemu.hello();
    EXPECT_EQ(qemu.exchange(1, 0x06, 0x01),
        (Bytes { 0x00, 0x20, 0x01, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x54, 0x59, 0x00, 0x00, 0x00,
            0x00 }));
    // The command number doubles as msgid, which gives each exchange a different one. 0xC1 is the
    // "invalid command" completion code.
    for (std::uint8_t cmd : { 0x2F, 0x30, 0x08, 0x42 })
        EXPECT_EQ(qemu.exchange(cmd, 0x06, cmd), Bytes { 0xC1 }) << int(cmd);

    // Payload bytes that must travel escaped: 0xA0 is a non-breaking space.
    std::string text = "{\"Name\":\"a\xA0\xAA\xA1 b\",\"Pad\":\"" + std::string(100, 'x') + "\"}";
    // The text has 126 bytes, 127 with its zero, which makes three packets. Their msgids are 0x9E,
    // 0x9F and 0xA0, so the last one needs escaping in the header too.
    std::uint8_t msgid = 0x9E;
    Bytes last = qemu.transfer(msgid, CliSender("WriteInventory", text));
    ASSERT_EQ(last.size(), 5u);
    EXPECT_EQ(last[0], 0x00);
    EXPECT_EQ(last[1], 0x00) << "transfer status of the last packet";
    // Equal to the text as given, so the received file must not include the terminating zero.
    EXPECT_EQ(sim_.received("0001-WriteInventory"), text);
    EXPECT_EQ(qemu.exchange(0xA0, 0x3A, 0x81), (Bytes { 0x00, 0x00 }));

    std::string trace = sim_.received("trace.log");
    EXPECT_NE(trace.find("ipmi-bmc-extern: connected"), std::string::npos) << trace;
    EXPECT_NE(trace.find("ipmi-bmc-extern: control version 1"), std::string::npos);
    EXPECT_NE(trace.find("ipmi-bmc-extern: control capabilities 0x3f"), std::string::npos);
    EXPECT_EQ(sim_.received("violations.log"), "");
}

TEST_F(ExternBmcLink, TakesRequestsInPiecesAndDropsSpoiledOnes)
{
    Qemu qemu(sim_.externSocket());
    // One write per byte, so the simulator may see the request in up to as many reads as it has
    // bytes.
    Bytes stream = Qemu::request(7, 0x06, 0x01);
    for (std::uint8_t byte : stream)
        qemu.write({ byte });
    // Three header bytes plus the completion code and 15 data bytes of Get Device ID; reply has
    // already taken off the checksum.
    EXPECT_EQ(qemu.reply().size(), 3u + 16u);

    // A wrong checksum gets no reply at all (QEMU times the request out);
    // the request behind it is answered.
    Bytes spoiled = Qemu::request(8, 0x06, 0x01);
    // Index 3 is the checksum, since the request has no data and nothing before it is escaped. It
    // changes from 0xDF to 0xDE, neither of which is a special byte, so the framing stays intact.
    spoiled[3] ^= 1;
    qemu.write(spoiled);
    // exchange insists on msgid 9, so an answer to the spoiled request 8 would fail here.
    EXPECT_EQ(qemu.exchange(9, 0x3A, 0x81), (Bytes { 0x00, 0x00 }));
    EXPECT_NE(sim_.received("trace.log").find("dropped a message: checksum"), std::string::npos);
}

TEST_F(ExternBmcLink, ServesAReconnectAfterADisconnectMidFrame)
{
    {
        Qemu first(sim_.externSocket());
        first.hello();
        EXPECT_EQ(first.exchange(1, 0x06, 0x01).at(0), 0x00);
        Bytes half = Qemu::request(2, 0x06, 0x01);
        // Keeps two of the five bytes. The end of this block then closes the connection, leaving
        // the simulator with an unfinished frame.
        half.resize(2);
        first.write(half);
    }
    Qemu second(sim_.externSocket());
    second.hello();
    // Bytes left over from the first connection would spoil this request, so an answer shows that
    // decoding began afresh.
    EXPECT_EQ(second.exchange(3, 0x06, 0x01).at(0), 0x00);
    EXPECT_TRUE(sim_.control("fault doorbell delay=300"));
    // Replies keep the order of their requests behind a delayed one.
    second.write(Qemu::request(4, 0x3A, 0x81));
    // Sent without waiting for the answer to request 4, whose doorbell reply is the delayed one,
    // so both are pending at once.
    second.write(Qemu::request(5, 0x06, 0x01));
    // reply keeps the header, so index 0 is the msgid here, while for exchange it is the
    // completion code.
    EXPECT_EQ(second.reply().at(0), 4);
    EXPECT_EQ(second.reply().at(0), 5);

    std::string trace = sim_.received("trace.log");
    EXPECT_NE(trace.find("disconnected, in the middle of a frame"), std::string::npos) << trace;
}

}  // namespace
