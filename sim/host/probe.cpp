// tyx-host-probe MARKER: run on the simulated host, checks what the daemon
// relies on there, one line per check ("ok NAME" or "FAIL NAME: why") on
// standard output. With every check passed it writes its pid to
// /opt/korvtyx/tmp/probe.pid, prints "probe ready, waiting for SIGTERM" and
// waits up to 60 s for SIGTERM ("stopped by signal 15 from pid P", status 0;
// 3 on timeout). Any failed check: status 1 at once.
//
// MARKER names a file the harness made in its own /tmp (which must not be
// seen here) and tags what the probe leaves for the harness to find: the
// syslog line "probe syslog line MARKER", /opt/korvtyx/tmp/probe.txt holding
// MARKER, the FIFO /var/run/probe-MARKER and /tmp/probe-MARKER (which must
// not reach the harness's /tmp).
#include <fcntl.h>
#include <linux/ipmi.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int failures = 0;

void report(const std::string& name, bool ok, const std::string& why = "")
{
    if (ok)
        std::cout << "ok " << name << std::endl;
    else
        std::cout << "FAIL " << name << ": " << why << std::endl;
    failures += ok ? 0 : 1;
}

std::string errnoText()
{
    return std::strerror(errno);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of a "Name:\tvalue" line of /proc/self/status.
std::string statusField(const std::string& name)
{
    std::istringstream status(readFile("/proc/self/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    }
    return "";
}

// Output and exit status of a shell command, as the daemon runs them.
std::string shell(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    status = pclose(pipe);
    return output;
}

void checkProcess()
{
    std::string ignored = statusField("SigIgn"), blocked = statusField("SigBlk");
    report("signals", ignored == "0000000000000000" && blocked == "0000000000000000",
        "ignored " + ignored + ", blocked " + blocked);
    std::string capabilities = statusField("CapEff");
    report("capabilities", capabilities == "0000000000000000", "effective " + capabilities);
}

void checkSmbios()
{
    std::string image = readFile("/vmfs/devices/char/mem/smbios");
    bool entry = false;
    for (size_t at = 0; at + 4 <= image.size() && !entry; at += 4)
        entry = image.compare(at, 4, "_SM_") == 0;
    report("smbios", entry && image.find("7311PID") != std::string::npos,
        "no entry point or family in " + std::to_string(image.size()) + " bytes");
    int fd = open("/vmfs/devices/char/mem/smbios", O_WRONLY | O_CLOEXEC);
    report("smbios read-only", fd < 0, "opened for writing");
    if (fd >= 0)
        close(fd);
}

void checkSyslog(const std::string& marker)
{
    struct stat st;
    report("syslog socket", stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode), "/dev/log is no socket");
    openlog("tyx-host-probe", LOG_PID, LOG_USER);
    syslog(LOG_INFO, "probe syslog line %s", marker.c_str());
    closelog();
}

// Get Device ID through /dev/ipmi0 as the driver serves it.
void checkIpmi()
{
    int fd = open("/dev/ipmi0", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        report("ipmi", false, "open /dev/ipmi0: " + errnoText());
        return;
    }
    ipmi_system_interface_addr address { IPMI_SYSTEM_INTERFACE_ADDR_TYPE, IPMI_BMC_CHANNEL, 0 };
    ipmi_req request {};
    request.addr = reinterpret_cast<unsigned char*>(&address);
    request.addr_len = sizeof address;
    request.msgid = 1;
    request.msg.netfn = 0x06;
    request.msg.cmd = 0x01;
    unsigned char replyAddress[IPMI_MAX_ADDR_SIZE] {};
    unsigned char data[IPMI_MAX_MSG_LENGTH] {};
    ipmi_recv reply {};
    reply.addr = replyAddress;
    reply.addr_len = sizeof replyAddress;
    reply.msg.data = data;
    reply.msg.data_len = sizeof data;
    pollfd readable { fd, POLLIN, 0 };
    std::string why;
    if (ioctl(fd, IPMICTL_SEND_COMMAND, &request) != 0)
        why = "send: " + errnoText();
    else if (poll(&readable, 1, 5000) != 1)
        why = "no reply within 5 s";
    else if (ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &reply) != 0)
        why = "receive: " + errnoText();
    else if (reply.msg.netfn != 0x07 || reply.msg.cmd != 0x01 || reply.msg.data_len < 1 || data[0] != 0)
        why = "unexpected reply";
    report("ipmi", why.empty(), why);
    close(fd);
}

void checkCommands()
{
    int status = 0;
    std::string version = shell("localcli system version get | grep -i Version:", status);
    report("localcli", status == 0 && version == "   Version: 7.0.3\n",
        "status " + std::to_string(status) + ", output [" + version + "]");
    status = std::system("esxtop -c /opt/korvtyx/data/esxtopconf -b -n 1 >> /opt/korvtyx/tmp/tyx-mem.txt");
    std::string batch = readFile("/opt/korvtyx/tmp/tyx-mem.txt");
    unlink("/opt/korvtyx/tmp/tyx-mem.txt");
    report("esxtop",
        status == 0 && batch.find("Machine MBytes") != std::string::npos
            && batch.find(",\n\"") != std::string::npos && batch.size() > 2
            && batch.compare(batch.size() - 2, 2, ",\n") == 0,
        "status " + std::to_string(status) + ", " + std::to_string(batch.size()) + " bytes");
    status = std::system("modprobe ipmi_si && mknod /dev/ipmi0 c 240 0");
    report("modprobe and mknod", status == 0, "status " + std::to_string(status));
    status = std::system("/bin/vim-cmd hostsvc/firmware/sync_config");
    report("vim-cmd", status == 0, "status " + std::to_string(status));
}

void checkFiles(const std::string& marker)
{
    std::ofstream("/opt/korvtyx/tmp/probe.txt") << marker << "\n";
    report("install dir", readFile("/opt/korvtyx/tmp/probe.txt") == marker + "\n",
        "cannot write /opt/korvtyx/tmp");
    struct stat st;
    report("install layout",
        stat("/opt/korvtyx/vital/tyx.conf", &st) == 0 && stat("/opt/korvtyx/data/esxtopconf", &st) == 0
            && stat("/scratch/log/korvtyx", &st) == 0 && S_ISDIR(st.st_mode),
        "missing tyx.conf, esxtopconf or /scratch/log/korvtyx");
    std::string fifo = "/var/run/probe-" + marker;
    report("run dir", mkfifo(fifo.c_str(), 0600) == 0, "mkfifo " + fifo + ": " + errnoText());
    report("private tmp", access(("/tmp/" + marker).c_str(), F_OK) != 0, "the harness's /tmp is visible");
    std::ofstream("/tmp/probe-" + marker) << marker << "\n";
}

int waitForStop()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    std::ofstream("/opt/korvtyx/tmp/probe.pid") << getpid() << "\n";
    std::cout << "probe ready, waiting for SIGTERM" << std::endl;
    timespec limit { 60, 0 };
    siginfo_t info {};
    if (sigtimedwait(&stop, &info, &limit) < 0) {
        std::cout << "no SIGTERM within 60 s" << std::endl;
        return 3;
    }
    std::cout << "stopped by signal " << info.si_signo << " from pid " << info.si_pid << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: tyx-host-probe MARKER\n";
        return 2;
    }
    std::string marker = argv[1];
    checkProcess();
    checkSmbios();
    checkSyslog(marker);
    checkIpmi();
    checkCommands();
    checkFiles(marker);
    if (failures > 0)
        return 1;
    return waitForStop();
}
