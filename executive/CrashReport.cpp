#include "executive/CrashReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/Logger.h"
#include "core/tyxConfig.h"
#include "executive/DaemonSignals.h"
#include "executive/ReportBuffer.h"
#include "executive/internal/CrashReportSeam.h"

namespace {

constexpr const char* moduleTag = "TYX_EXEC";
constexpr int maxFrames = 50;
// Identity "tyx", facility LOG_USER, as the logger opens syslog.
constexpr int errorPriority = LOG_USER | LOG_ERR;
constexpr int debugPriority = LOG_USER | LOG_DEBUG;

constinit const char* syslogSocketPath = "/dev/log";

// Where one kind of message goes.
struct Sink {
    int descriptor = STDERR_FILENO;  // a log file, or stderr
    bool fileLine = false;           // file lines start with the log date
    bool syslog = false;             // one datagram to the syslog socket instead
};

// Everything the handler needs, prepared at installation: the handler may
// run on a thread that holds the logger's lock or is inside malloc.
struct CrashTarget {
    Sink main;
    Sink debug;
    bool debugOn = false;
    long utcOffset = 0;
    // Unconnected, so a log daemon restarted since installation is still reached.
    int syslogSocket = -1;
    sockaddr_un syslogAddress {};
    // backtrace_symbols_fd writes a frame's text here; the handler reads it back.
    int symbolsRead = -1;
    int symbolsWrite = -1;
};

constinit CrashTarget target {};
// The message being built; static, as it is too large for the stack.
constinit tyx::crash::ReportBuffer message {};
// How much of message is the syslog head, which stderr does not get.
constinit std::size_t syslogHeadLength = 0;

void writeAll(int descriptor, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(descriptor, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Starts a message: the syslog head ("<PRI>Mmm dd hh:mm:ss tyx: ") for a
// syslog sink, then the logger's line head: date (file lines only), tag,
// line number, module.
void beginMessage(const Sink& sink, int priority, const char* tag, int line)
{
    message.clear();
    if (sink.syslog)
        message.text("<")
            .decimal(priority)
            .text(">")
            .syslogDate(time(nullptr), target.utcOffset)
            .text(" tyx: ");
    syslogHeadLength = message.size();
    if (sink.fileLine)
        message.logDate(time(nullptr), target.utcOffset).text(" ");
    // The logger's line-number text: "%03d" up to 99, else cut to four digits.
    int shown = line;
    while (shown >= 10000)
        shown /= 10;
    message.text(tag).text(" ").text(shown < 10 ? "00" : shown < 100 ? "0" : "").decimal(shown);
    message.text(" ").text(moduleTag).text(": ");
}

// A file or stderr line goes out piece by piece.
void flushStreamed(const Sink& sink)
{
    if (sink.syslog)
        return;
    writeAll(sink.descriptor, message.data(), message.size());
    message.clear();
}

// The symbol text of one frame and its newline.
void appendSymbol(const Sink& sink, void* frame)
{
    if (!sink.syslog) {
        flushStreamed(sink);
        backtrace_symbols_fd(&frame, 1, sink.descriptor);
        return;
    }
    backtrace_symbols_fd(&frame, 1, target.symbolsWrite);
    message.drain(target.symbolsRead);
}

// Sends a syslog message as one datagram; where that fails, stderr gets it
// without the syslog head.
void endMessage(const Sink& sink)
{
    if (!sink.syslog) {
        flushStreamed(sink);
        return;
    }
    ssize_t sent = sendto(target.syslogSocket, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
        reinterpret_cast<const sockaddr*>(&target.syslogAddress), sizeof target.syslogAddress);
    if (sent != static_cast<ssize_t>(message.size()))
        writeAll(STDERR_FILENO, message.data() + syslogHeadLength, message.size() - syslogHeadLength);
}

// The syslog socket and the symbol pipe, or false with nothing left open.
bool prepareSyslog()
{
    size_t length = std::strlen(syslogSocketPath);
    if (length >= sizeof target.syslogAddress.sun_path)
        return false;
    int socketFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int pipeFds[2] = { -1, -1 };
    if (socketFd < 0 || pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (socketFd >= 0)
            close(socketFd);
        return false;
    }
    target.syslogAddress.sun_family = AF_UNIX;
    std::memcpy(target.syslogAddress.sun_path, syslogSocketPath, length + 1);
    target.syslogSocket = socketFd;
    target.symbolsRead = pipeFds[0];
    target.symbolsWrite = pipeFds[1];
    return true;
}

// Takes the logger's lock if it comes free within about 100 ms; the report
// goes out either way.
bool lockLoggerBriefly()
{
    CoreLogging::Logger* logger = CoreLogging::Logger::getInstance();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (logger->tryLock())
            return true;
        struct timespec pause = { 0, 1000000 };
        nanosleep(&pause, nullptr);
    }
    return false;
}

// SA_RESETHAND has restored the default action: end as the signal would have.
void raiseAgain(int signal)
{
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

}  // namespace

void tyx::crash::setSyslogSocketPathForTest(const char* path)
{
    syslogSocketPath = path != nullptr ? path : "/dev/log";
}

void installCrashHandler()
{
    tyxConfig* config = tyxConfig::getInstance();
    target.debugOn = CoreLogging::Logger::getInstance()->getDebugLoglevel() == 1;
    std::string location = config->getTYXLogFileLocation();
    if (strcasecmp(location.c_str(), "syslog") != 0) {
        int fd = open(location.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            target.main.descriptor = fd;
            target.main.fileLine = true;
        }
        target.debug = target.main;
    } else if (prepareSyslog()) {
        target.main.syslog = true;
        std::string debugLocation = config->getTYXDebugLogFileLocation();
        if (strcasecmp(debugLocation.c_str(), "syslog") == 0) {
            target.debug.syslog = true;
        } else if (target.debugOn) {
            int fd = open(debugLocation.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                target.debug.descriptor = fd;
                target.debug.fileLine = true;
            }
        }
    }
    time_t now = time(nullptr);
    struct tm local { };
    localtime_r(&now, &local);
    target.utcOffset = local.tm_gmtoff;
    // The first backtrace() loads the unwinder; do it now, not in the handler.
    void* frame[1];
    backtrace(frame, 1);
    tyx::daemon::installHandler(SIGSEGV, "SIGSEGV", crashHandler, SA_RESETHAND);
    tyx::daemon::installHandler(SIGABRT, "SIGABRT", crashHandler, SA_RESETHAND);
}

void crashHandler(int signal, siginfo_t* info, void* context)
{
    // The report is built in one static buffer. A thread caught by the other
    // signal meanwhile (the first one's disposition is reset already) waits
    // for that report to end the process: up to about two seconds, then it
    // ends it itself.
    static std::atomic_flag reporting = ATOMIC_FLAG_INIT;
    if (reporting.test_and_set()) {
        for (int i = 0; i < 2000; ++i) {
            struct timespec pause = { 0, 1000000 };
            nanosleep(&pause, nullptr);
        }
        raiseAgain(signal);
        return;
    }
    bool locked = lockLoggerBriefly();
    beginMessage(target.main, errorPriority, "[ERROR]  ", __LINE__);
    message.text("Encountered unhandled exception.\n");
    endMessage(target.main);

    void* instruction = nullptr;
#if defined(__x86_64__)
    if (context != nullptr)
        instruction = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    void* frames[maxFrames];
    int count = backtrace(frames, maxFrames);
    if (count <= 0) {
        if (target.debugOn) {
            beginMessage(target.debug, debugPriority, "[DEBUG]", __LINE__);
            message.text("No addresses returned by backtrace(). Using caller's address.\n");
            endMessage(target.debug);
        }
        frames[0] = instruction;
        count = 1;
    }

    // The whole report is one message.
    beginMessage(target.main, errorPriority, "[ERROR]  ", __LINE__);
    const char* description = sigdescr_np(signal);
    message.text("*** [PID ").decimal(getpid()).text("] Signal ").decimal(signal).text(" ");
    message.text(description != nullptr ? description : "Unknown signal").text(", address is ");
    message.pointer(info != nullptr ? info->si_addr : nullptr)
        .text(" from ")
        .pointer(instruction)
        .text(" ***\n");
    for (int i = 0; i < count; ++i) {
        message.text("    [bt]: (").hex(static_cast<unsigned>(i)).text(") ");
        appendSymbol(target.main, frames[i]);
    }
    message.text("\n");  // the line end the logger puts after every message
    endMessage(target.main);
    if (locked)
        CoreLogging::Logger::getInstance()->unlock();
    raiseAgain(signal);
}
