/*
 * Checks the text a crash leaves behind, from the formatting of single fields up to whole reports
 * written by a dying process. The ReportBuffer tests compare strings directly. The fixture tests
 * crash a death-test child on purpose: prepareChild sets up configuration, logger and handler in
 * that order, the child faults or aborts, and the parent then inspects the log file, the received
 * datagrams or stderr. KilledBySignal also requires that the process still ends by the original
 * signal once the report is out.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/internal/ConfigSeam.h"
#include "core/internal/LoggerSeam.h"
#include "core/internal/PlatformCheckSeam.h"
#include "executive/CrashReport.h"
#include "executive/ReportBuffer.h"
#include "executive/internal/CrashReportSeam.h"
#include "tests/support/TempDir.h"

using tyx::crash::ReportBuffer;
using tyx::test::readFile;

namespace {

// Copies by length, so the comparison does not depend on a terminating zero in the buffer.
std::string str(const ReportBuffer& b)
{
    return std::string(b.data(), b.size());
}

TEST(ReportBuffer, FormatsWithoutTheHeap)
{
    // hex() adds neither prefix nor padding, while pointer() puts 0x before an address but writes
    // null as a bare 0.
    static ReportBuffer b;
    b.decimal(0).text(" ").decimal(-42).text(" ").decimal(1234567890123LL).text(" ");
    b.hex(0).text(" ").hex(0xa).text(" ").hex(0xdeadbeefULL).text(" ");
    b.pointer(nullptr).text(" ").pointer(reinterpret_cast<void*>(0x7f00ab));
    EXPECT_EQ(str(b), "0 -42 1234567890123 0 a deadbeef 0 0x7f00ab");
}

TEST(ReportBuffer, LogDateMatchesTheLoggersText)
{
    // The offset is in seconds and is added before the date is split: 1704067199 is 2023-12-31
    // 23:59:59 UTC, and 3600 more gives Jan 1 00:59:59.
    struct Case {
        std::time_t utc;
        long offset;
        const char* expected;
    };
    const Case cases[] = {
        { 1704423845, 0, "Jan 5 03:04:05" },   // 2024-01-05
        { 1734543100, 0, "Dec 18 17:31:40" },  // 2024-12-18
        { 1734543100, 3600, "Dec 18 18:31:40" },
        { 1709164800, 0, "Feb 29 00:00:00" },    // leap day 2024
        { 1704067199, 3600, "Jan 1 00:59:59" },  // across the year
        { 1704067200, -3600, "Dec 31 23:00:00" },
    };
    for (const auto& c : cases) {
        static ReportBuffer b;
        // The static buffer keeps its text from one round to the next and the calls append, so it
        // has to be emptied first.
        b.clear();
        b.logDate(c.utc, c.offset);
        EXPECT_EQ(str(b), c.expected) << c.utc;
    }
}

TEST(ReportBuffer, CutsWhatDoesNotFit)
{
    static ReportBuffer b;
    // The first call offers 100 bytes too many and leaves the buffer full; the tail then finds no
    // room and the size stays at capacity.
    std::string big(ReportBuffer::capacity + 100, 'x');
    b.text(big.c_str()).text("tail");
    EXPECT_EQ(b.size(), ReportBuffer::capacity);
}

TEST(ReportBuffer, SyslogDatePadsTheDay)
{
    static ReportBuffer b;
    // A one-digit day gets a second space here, where logDate writes the same moment as Jan 5 with
    // one.
    b.syslogDate(1704423845, 0).text("|").syslogDate(1734543100, 3600);
    EXPECT_EQ(str(b), "Jan  5 03:04:05|Dec 18 18:31:40");
}

// A real fault at address 0 (the sanitizers' own null check would stop it first).
[[gnu::no_sanitize("null")]] void writeThroughNull()
{
    // Both the pointer and its target are volatile, so the compiler can neither reason from the
    // known null nor drop the store.
    volatile int* volatile target = nullptr;
    *target = 1;
}

// Runs body in a death-test child set up like the daemon with the crash
// handler configured and the main log in a file.
class CrashReportTest : public ::testing::Test {
protected:
    // Meant to run inside EXPECT_EXIT, so that the process-wide root, logger and handler change in
    // the child and not in the test runner.
    void prepareChild()
    {
        // Value-initialisation zeroes the soft and the hard limit, so the intended crash leaves no
        // core file.
        struct rlimit noCore { };
        setrlimit(RLIMIT_CORE, &noCore);
        platformCheckAccess::setInstallRoot(dir.path());
        dir.write("vital/tyx.conf",
            R"({"TYXLogLocation":")" + logPath() + R"(","CaptureUnhandledExceptionStack":true})");
        CoreLogging::LoggerSettings settings;
        settings.logLocation = logPath();
        settings.linkDirectory = dir.path();
        settings.backupDirectory = dir.file("backup");
        // Never deleted, because the logger must still exist when the signal arrives after this
        // function has returned.
        static CoreLogging::Logger* logger = new CoreLogging::Logger(settings);
        CoreLogging::LoggerAccess::install(logger);
        installCrashHandler();
    }
    std::string logPath() const { return dir.file("log/tyx.log"); }

    tyx::test::TempDir dir;
};

TEST_F(CrashReportTest, NullWriteGivesTheReportAndEndsBySegv)
{
    EXPECT_EXIT(
        {
            prepareChild();
            writeThroughNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string log = readFile(logPath());
    EXPECT_TRUE(std::regex_search(log,
        std::regex(
            R"(^\w{3} \d{1,2} \d\d:\d\d:\d\d \[ERROR\]   \d{3,4} TYX_EXEC: Encountered unhandled exception\.\n)")))
        << log;
    // The write goes to address 0, hence "address is 0". The frame list must begin at (0) right
    // under the signal line, in the same entry.
    EXPECT_TRUE(std::regex_search(log,
        std::regex(
            R"(\[ERROR\]   \d{3,4} TYX_EXEC: \*\*\* \[PID \d+\] Signal 11 Segmentation fault, address is 0 from 0x[0-9a-f]+ \*\*\*\n    \[bt\]: \(0\) )")))
        << log;
    EXPECT_NE(log.find("    [bt]: (1) "), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 2), "\n\n");  // the message's own line end, then the logger's
}

void recurseThenAbort(int depth);
// Called through a pointer so every level keeps a frame of its own.
void (*volatile nextLevel)(int) = recurseThenAbort;

// Volatile, so the update after the recursive call cannot be optimised away.
volatile int levelsReturned = 0;

// Expects depth >= 0, as the recursion stops at exactly 0. A start at 80 puts 81 frames on the
// stack before the abort, well over the fifty that the report shows.
void recurseThenAbort(int depth)
{
    if (depth == 0)
        std::abort();
    nextLevel(depth - 1);
    levelsReturned = levelsReturned + 1;  // not a tail call
}

TEST_F(CrashReportTest, AbortInADeepStackGivesFiftyFrames)
{
    EXPECT_EXIT(
        {
            prepareChild();
            nextLevel(80);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    std::string log = readFile(logPath());
    // Frame numbers are hexadecimal: (31) is 49, the fiftieth frame counted from 0, and (32) would
    // be the fifty-first. The (a) for frame 10 confirms the base.
    EXPECT_NE(log.find("Signal 6 Aborted, address is "), std::string::npos) << log;
    EXPECT_NE(log.find("    [bt]: (31) "), std::string::npos) << log;
    EXPECT_EQ(log.find("    [bt]: (32) "), std::string::npos);
    EXPECT_NE(log.find("    [bt]: (a) "), std::string::npos);
}

// The main log in syslog: the report reaches a datagram socket standing in
// for /dev/log as one message, as the logger would have sent it.
class SyslogCrashReportTest : public ::testing::Test {
protected:
    // The socket is bound before the child starts, so its datagrams queue here and can be read
    // after it has died.
    void SetUp() override
    {
        socketPath = dir.file("log");
        logSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(logSocket, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Strictly less, because the copy below includes the terminating zero.
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        ASSERT_EQ(bind(logSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override { close(logSocket); }

    void prepareChild(const char* socket)
    {
        struct rlimit noCore { };
        setrlimit(RLIMIT_CORE, &noCore);
        // Static because install() is given the bare pointer from get(); the object has to outlive
        // this function.
        static auto config = tyxConfigAccess::fromText(R"({"CaptureUnhandledExceptionStack":true,"x":0})");
        tyxConfigAccess::install(config.get());
        static CoreLogging::Logger* logger = new CoreLogging::Logger(CoreLogging::LoggerSettings {});
        CoreLogging::LoggerAccess::install(logger);
        tyx::crash::setSyslogSocketPathForTest(socket);
        installCrashHandler();
    }

    // Drains the queue without blocking: once it is empty, recv returns -1 and the loop ends. Each
    // datagram becomes one string, so the vector's size is the number of messages sent.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> received;
        static char buffer[1 << 17];
        for (;;) {
            ssize_t n = recv(logSocket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0)
                return received;
            received.emplace_back(buffer, static_cast<size_t>(n));
        }
    }

    tyx::test::TempDir dir;
    std::string socketPath;
    int logSocket = -1;
};

TEST_F(SyslogCrashReportTest, WholeReportIsOneDatagram)
{
    EXPECT_EXIT(
        {
            prepareChild(socketPath.c_str());
            nextLevel(80);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    std::vector<std::string> received = messages();
    // One datagram for the announcement and one for the complete backtrace; a report sent line by
    // line would raise the count.
    ASSERT_EQ(received.size(), 2u);
    // <11> is the syslog priority: facility 1 (user) times 8 plus severity 3 (error). The day
    // takes two columns, as syslogDate pads it.
    const std::string head = R"(<11>\w{3} [ \d]\d \d\d:\d\d:\d\d tyx: \[ERROR\]   \d{3,4} TYX_EXEC: )";
    EXPECT_TRUE(std::regex_match(received[0], std::regex(head + R"(Encountered unhandled exception\.\n)")))
        << received[0];
    const std::string& report = received[1];
    EXPECT_TRUE(std::regex_search(report,
        std::regex("^" + head
            + R"(\*\*\* \[PID \d+\] Signal 6 Aborted, address is \S+ from 0x[0-9a-f]+ \*\*\*\n    \[bt\]: \(0\) )")))
        << report;
    EXPECT_NE(report.find("\n    [bt]: (31) "), std::string::npos) << report;
    EXPECT_EQ(report.find("    [bt]: (32) "), std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 2), "\n\n");
}

TEST_F(SyslogCrashReportTest, WithoutALogDaemonTheReportGoesToStderr)
{
    // Death-test patterns are POSIX extended expressions on Linux, hence [0-9] instead of \d and a
    // real line feed from an ordinary literal between the raw ones.
    EXPECT_EXIT(
        {
            prepareChild(dir.file("nobody-listens").c_str());
            writeThroughNull();
        },
        ::testing::KilledBySignal(SIGSEGV),
        R"(\[ERROR\]   [0-9]{3,4} TYX_EXEC: Encountered unhandled exception\.)"
        "\n"
        R"(\[ERROR\]   [0-9]{3,4} TYX_EXEC: \*\*\* \[PID [0-9]+\] Signal 11 Segmentation fault)");
    // The fixture's own socket was open all along, so this shows that the report followed the
    // configured path.
    EXPECT_TRUE(messages().empty());
}

// The counterpart to the tests above: with the default action restored, the same write still kills
// by SIGSEGV, so that ending alone does not prove that a handler ran.
TEST(CrashReportOff, WithoutTheHandlerAFaultEndsAtOnce)
{
    EXPECT_EXIT(
        {
            struct rlimit noCore { };
            setrlimit(RLIMIT_CORE, &noCore);
            std::signal(SIGSEGV, SIG_DFL);
            writeThroughNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
