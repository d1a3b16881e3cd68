// tyx-host-spawn: starts bubblewrap for the simulated host and stays its
// parent, so the program inside starts clean and its real pid and exit
// status reach the harness.
//
//   tyx-host-spawn --pid-file FILE --status-file FILE
//                  [--syslog-socket PATH --syslog-file FILE] [--uptime SECONDS]
//                  -- BWRAP [ARGS...]
//
// - BWRAP runs with "--info-fd 3" put before ARGS, in a process group of its
//   own (a Ctrl-C at the terminal reaches neither it nor the program), with
//   every signal at its default action, an empty signal mask and no core
//   files. Put --die-with-parent among ARGS so that killing this program
//   ends everything.
// - The pid bubblewrap reports for the program goes into the pid file (put
//   in place whole) as soon as it is known.
// - With a syslog socket: a datagram socket bound at PATH before BWRAP starts
//   (bind it at /dev/log inside); each message arrives as one line of the
//   syslog file. The socket and its directory, made for it by the caller,
//   are removed at the end.
// - With an uptime: BWRAP and the program run in a time namespace of their
//   own whose boot-time clock says the host booted SECONDS ago (what
//   sysinfo and /proc/uptime report). Where no time namespace can be made,
//   the reason is printed and the status is 77.
// - When BWRAP ends, the status file gets its exit status (128 + N when it
//   was killed by signal N), and this program exits with it.
// - SIGTERM kills BWRAP at once (and so, through --die-with-parent, the
//   program); the status is still written.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int infoFd = 3;

struct Options {
    std::string pidFile;
    std::string statusFile;
    std::string syslogSocket;
    std::string syslogFile;
    long uptime = -1;  // none: the host's own
    std::vector<std::string> command;
};

volatile sig_atomic_t stopRequested = 0;

void onTerm(int)
{
    stopRequested = 1;
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "tyx-host-spawn: %s\n", what.c_str());
    std::exit(1);
}

[[noreturn]] void failErrno(const std::string& what)
{
    fail(what + ": " + std::strerror(errno));
}

Options parse(int argc, char** argv)
{
    Options options;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        if (i + 1 >= argc)
            fail(std::string("missing value for ") + argv[i]);
        std::string name = argv[i];
        std::string value = argv[i + 1];
        if (name == "--pid-file")
            options.pidFile = value;
        else if (name == "--status-file")
            options.statusFile = value;
        else if (name == "--syslog-socket")
            options.syslogSocket = value;
        else if (name == "--syslog-file")
            options.syslogFile = value;
        else if (name == "--uptime") {
            char* end = nullptr;
            options.uptime = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || options.uptime < 0)
                fail("--uptime takes a whole number of seconds: " + value);
        } else
            fail("unknown option " + name);
    }
    for (++i; i < argc; ++i)
        options.command.emplace_back(argv[i]);
    if (options.pidFile.empty() || options.statusFile.empty() || options.command.empty()
        || options.syslogSocket.empty() != options.syslogFile.empty())
        fail("usage: tyx-host-spawn --pid-file FILE --status-file FILE "
             "[--syslog-socket PATH --syslog-file FILE] [--uptime SECONDS] -- BWRAP [ARGS...]");
    return options;
}

// Writes text to path through a temporary file, so readers see all or nothing.
void writeWhole(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr)
        failErrno(temporary);
    bool ok = std::fputs(text.c_str(), out) >= 0;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0)
        failErrno(path);
}

int bindSyslogSocket(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        fail("syslog socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        failErrno("socket");
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        failErrno("bind " + path);
    // The program may run under another user id, without capabilities.
    if (chmod(path.c_str(), 0666) != 0)
        failErrno("chmod " + path);
    return fd;
}

[[noreturn]] void noTimeNamespace(const char* step)
{
    std::fprintf(
        stderr, "tyx-host-spawn: no time namespace for --uptime here (%s: %s)\n", step, std::strerror(errno));
    _exit(77);
}

// Moves this process into a new time namespace whose boot-time clock reads
// `seconds` now; everything it starts afterwards stays there.
void setUptime(long seconds)
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    if (unshare(CLONE_NEWTIME) != 0)
        noTimeNamespace("unshare");
    // Offsets can only be set before any process has entered the namespace.
    std::string offsets = "boottime " + std::to_string(seconds - now.tv_sec) + " 0\n";
    int fd = open("/proc/self/timens_offsets", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, offsets.data(), offsets.size()) != static_cast<ssize_t>(offsets.size()))
        noTimeNamespace("timens_offsets");
    close(fd);
    fd = open("/proc/self/ns/time_for_children", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWTIME) != 0)
        noTimeNamespace("setns");
    close(fd);
}

[[noreturn]] void execChild(const Options& options, int infoWrite)
{
    if (options.uptime >= 0)
        setUptime(options.uptime);
    setpgid(0, 0);
    struct sigaction deflt { };
    deflt.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaction(sig, &deflt, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    if (infoWrite == infoFd)
        fcntl(infoFd, F_SETFD, 0);
    else if (dup2(infoWrite, infoFd) < 0)
        _exit(127);

    std::vector<char*> args;
    args.push_back(const_cast<char*>(options.command[0].c_str()));
    std::string infoOption = "--info-fd", infoValue = std::to_string(infoFd);
    args.push_back(infoOption.data());
    args.push_back(infoValue.data());
    for (size_t i = 1; i < options.command.size(); ++i)
        args.push_back(const_cast<char*>(options.command[i].c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "tyx-host-spawn: cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
}

// The number after "child-pid": in bubblewrap's info, or 0.
long childPid(const std::string& info)
{
    size_t key = info.find("\"child-pid\"");
    if (key == std::string::npos)
        return 0;
    size_t colon = info.find(':', key);
    if (colon == std::string::npos)
        return 0;
    char* end = nullptr;
    long pid = std::strtol(info.c_str() + colon + 1, &end, 10);
    return end != info.c_str() + colon + 1 && pid > 0 ? pid : 0;
}

// Appends every queued message to the syslog file, one line each.
void drainSyslog(int socketFd, int fileFd)
{
    static char message[65536];  // a crash report can be longer than the usual 8 KB
    for (;;) {
        ssize_t n = recv(socketFd, message, sizeof message - 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == '\0'))
            --n;
        message[n++] = '\n';
        if (write(fileFd, message, static_cast<size_t>(n)) != n)
            return;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = parse(argc, argv);

    int syslogFd = -1, syslogFile = -1;
    if (!options.syslogSocket.empty()) {
        syslogFd = bindSyslogSocket(options.syslogSocket);
        syslogFile = open(options.syslogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (syslogFile < 0)
            failErrno(options.syslogFile);
    }
    int info[2];
    if (pipe2(info, O_CLOEXEC) != 0)
        failErrno("pipe");

    struct sigaction term { };
    term.sa_handler = onTerm;
    sigaction(SIGTERM, &term, nullptr);

    pid_t child = fork();
    if (child < 0)
        failErrno("fork");
    if (child == 0)
        execChild(options, info[1]);
    close(info[1]);

    std::string infoText;
    bool infoOpen = true, pidWritten = false, killed = false;
    int status = 0;
    for (;;) {
        if (stopRequested && !killed) {
            kill(child, SIGKILL);
            killed = true;
        }
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        pollfd fds[2] = { { infoOpen ? info[0] : -1, POLLIN, 0 }, { syslogFd, POLLIN, 0 } };
        if (poll(fds, 2, 100) < 0 && errno != EINTR)
            failErrno("poll");
        if (fds[0].revents != 0) {
            char buffer[512];
            ssize_t n = read(info[0], buffer, sizeof buffer);
            if (n > 0)
                infoText.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                infoOpen = false;
            long pid = childPid(infoText);
            if (pid > 0 && !pidWritten) {
                writeWhole(options.pidFile, std::to_string(pid) + "\n");
                pidWritten = true;
            }
        }
        if (fds[1].revents != 0)
            drainSyslog(syslogFd, syslogFile);
    }
    if (syslogFd >= 0) {
        drainSyslog(syslogFd, syslogFile);
        unlink(options.syslogSocket.c_str());
        std::string directory = options.syslogSocket.substr(0, options.syslogSocket.rfind('/'));
        if (!directory.empty())
            rmdir(directory.c_str());
    }
    int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    writeWhole(options.statusFile, std::to_string(exitStatus) + "\n");
    return exitStatus;
}
