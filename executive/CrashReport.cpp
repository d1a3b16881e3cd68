#include "executive/CrashReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <strings.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/Logger.h"
#include "core/tyxConfig.h"
#include "executive/DaemonSignals.h"
#include "executive/ReportBuffer.h"

namespace {

constexpr const char* moduleTag = "TYX_EXEC";
constexpr int maxFrames = 50;

// Everything the handler needs, prepared at installation: the handler may
// run on a thread that holds the logger's lock or is inside malloc.
struct CrashTarget {
    int descriptor = STDERR_FILENO;  // the main log file, or stderr when it is syslog
    bool fileLine = false;           // file lines start with the log date
    bool debugOn = false;
    long utcOffset = 0;
};

constinit CrashTarget target {};

void writeAll(const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(target.descriptor, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeBuffer(const tyx::crash::ReportBuffer& buffer)
{
    writeAll(buffer.data(), buffer.size());
}

// The logger's line head: date (file lines only), tag, line number, module.
void lineHead(tyx::crash::ReportBuffer& out, const char* tag, int line)
{
    if (target.fileLine)
        out.logDate(time(nullptr), target.utcOffset).text(" ");
    out.text(tag).text(" ");
    tyx::crash::ReportBuffer number;
    if (line <= 99 && line >= 0)
        number.text(line < 10 ? "00" : "0");
    number.decimal(line);
    char cut[5] = {};
    for (size_t i = 0; i < 4 && i < number.size(); ++i)
        cut[i] = number.data()[i];
    out.text(cut).text(" ").text(moduleTag).text(": ");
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

}  // namespace

void installCrashHandler()
{
    tyxConfig* config = tyxConfig::getInstance();
    std::string location = config->getTYXLogFileLocation();
    if (strcasecmp(location.c_str(), "syslog") != 0) {
        int fd = open(location.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            target.descriptor = fd;
            target.fileLine = true;
        }
    }
    target.debugOn = CoreLogging::Logger::getInstance()->getDebugLoglevel() == 1;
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
    bool locked = lockLoggerBriefly();
    tyx::crash::ReportBuffer out;
    lineHead(out, "[ERROR]  ", __LINE__);
    out.text("Encountered unhandled exception.\n");
    writeBuffer(out);

    void* instruction = nullptr;
#if defined(__x86_64__)
    if (context != nullptr)
        instruction = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    void* frames[maxFrames];
    int count = backtrace(frames, maxFrames);
    if (count <= 0) {
        if (target.debugOn) {
            out.clear();
            lineHead(out, "[DEBUG]", __LINE__);
            out.text("No addresses returned by backtrace(). Using caller's address.\n");
            writeBuffer(out);
        }
        frames[0] = instruction;
        count = 1;
    }

    out.clear();
    lineHead(out, "[ERROR]  ", __LINE__);
    const char* description = sigdescr_np(signal);
    out.text("*** [PID ").decimal(getpid()).text("] Signal ").decimal(signal).text(" ");
    out.text(description != nullptr ? description : "Unknown signal").text(", address is ");
    out.pointer(info != nullptr ? info->si_addr : nullptr).text(" from ").pointer(instruction).text(" ***\n");
    writeBuffer(out);
    for (int i = 0; i < count; ++i) {
        out.clear();
        out.text("    [bt]: (").hex(static_cast<unsigned>(i)).text(") ");
        writeBuffer(out);
        backtrace_symbols_fd(&frames[i], 1, target.descriptor);  // writes the symbol and a newline
    }
    writeAll("\n", 1);  // the line end the logger puts after every message
    if (locked)
        CoreLogging::Logger::getInstance()->unlock();

    // SA_RESETHAND has restored the default action: end as the signal would have.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}
