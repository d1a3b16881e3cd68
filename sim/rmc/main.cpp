// tyx-rmc-sim: the simulated RMC. Serves the IPMI device stand-in on a UNIX
// socket, and a virtual machine's ipmi-bmc-extern device on another when
// asked, and keeps what arrives in an output directory (see sim/README.md).

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sim/SimLink.h"
#include "sim/rmc/ExternBmcServer.h"
#include "sim/rmc/FrontEnd.h"
#include "sim/rmc/OutputDirectory.h"
#include "sim/rmc/SeqpacketServer.h"
#include "sim/rmc/SimulatedRmc.h"
#include "sim/rmc/UniqueFd.h"

namespace {

constexpr const char* usage
    = "usage: tyx-rmc-sim --socket PATH --out DIR [--script FILE] [--extern-socket PATH]\n"
      "       tyx-rmc-sim --socket PATH --send LINE [--send LINE...]\n";

// An empty string or list means the option was not given, so an option passed with an empty value
// counts as absent.
struct Options {
    std::string socket;
    std::string out;
    std::string script;
    std::string externSocket;
    std::vector<std::string> send;
};

// Reads the arguments as option and value pairs. An option at the very end has no value and fails
// the parse; a repeated --send adds a line, while the other options keep their last value.
bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 == argc)
            return false;
        std::string value = argv[++i];
        if (arg == "--socket")
            options.socket = value;
        else if (arg == "--out")
            options.out = value;
        else if (arg == "--script")
            options.script = value;
        else if (arg == "--extern-socket")
            options.externSocket = value;
        else if (arg == "--send")
            options.send.push_back(value);
        else
            return false;
    }
    // Exactly one of --out (serve) and --send (client) must be present, and --script and
    // --extern-socket go with --out only: "--socket s --send x --script f" is refused.
    return !options.socket.empty() && (options.out.empty() != options.send.empty())
        && ((options.script.empty() && options.externSocket.empty()) || !options.out.empty());
}

// Hands control lines to a running simulator, one at a time.
int sendControl(const Options& options)
{
    // Exit status is 2 when the simulator can't be reached or gives no answer, and 1 when it
    // refuses a line. The first failure ends the run; lines accepted before it stay applied.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (options.socket.size() >= sizeof address.sun_path) {
        std::cerr << "tyx-rmc-sim: socket path too long\n";
        return 2;
    }
    // Fits with its NUL, as the size check above left at least one byte over.
    std::strcpy(address.sun_path, options.socket.c_str());
    tyx::sim::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::cerr << "tyx-rmc-sim: cannot reach " << options.socket << ": " << std::strerror(errno) << "\n";
        return 2;
    }
    // Bounds each wait for an answer to 10 seconds; a timed-out recv gives -1 and ends up in the
    // "no answer" branch.
    timeval limit { 10, 0 };
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    for (const auto& line : options.send) {
        // One message carries one line. SOCK_SEQPACKET keeps message boundaries, so a single recv
        // takes one whole answer, cut at 512 bytes.
        std::string message = TYX_SIM_KIND_CONTROL + line;
        char answer[512];
        ssize_t got = -1;
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the process.
        if (::send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL)
            == static_cast<ssize_t>(message.size()))
            got = ::recv(fd.get(), answer, sizeof answer, 0);
        if (got <= 0) {
            std::cerr << "tyx-rmc-sim: no answer from " << options.socket << "\n";
            return 2;
        }
        std::string text(answer, static_cast<std::size_t>(got));
        if (text != "ok") {
            std::cerr << "tyx-rmc-sim: " << line << ": " << text << "\n";
            return 1;
        }
    }
    return 0;
}

// Applies the script line by line and stops at the first one not answered "ok", naming it by its
// number counted from 1. Earlier lines have taken effect by then, so the caller gives up on
// failure.
bool runScript(const std::string& path, tyx::sim::SimulatedRmc& rmc)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << "tyx-rmc-sim: cannot read " << path << "\n";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string answer = rmc.control(line);
        if (answer != "ok") {
            std::cerr << "tyx-rmc-sim: " << path << ":" << number << ": " << answer << "\n";
            return false;
        }
    }
    return true;
}

int serve(const Options& options)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked, the signals stay pending for the signalfd to read; left unblocked, their default
    // action would kill the process before the destructors remove the socket files.
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    tyx::sim::UniqueFd stopFd(::signalfd(-1, &stop, SFD_CLOEXEC));

    std::string error;
    auto out = tyx::sim::OutputDirectory::open(options.out, error);
    if (!out) {
        std::cerr << "tyx-rmc-sim: " << error << "\n";
        return 2;
    }
    // Holds a reference to the output directory, so it is declared after it and destroyed before
    // it; the servers below depend on rmc in the same way.
    tyx::sim::SimulatedRmc rmc(*out);
    // Runs before any socket listens, so the first client already meets the scripted state.
    if (!options.script.empty() && !runScript(options.script, rmc))
        return 2;
    tyx::sim::SeqpacketServer server(rmc);
    // A missing stopFd is tested first and skips listen, which leaves error empty; the message is
    // chosen accordingly.
    if (!stopFd || !server.listen(options.socket, error)) {
        std::cerr << "tyx-rmc-sim: " << (stopFd ? error : "signalfd failed") << "\n";
        return 2;
    }
    tyx::sim::ExternBmcServer externServer(rmc);
    if (!options.externSocket.empty() && !externServer.listen(options.externSocket, error)) {
        std::cerr << "tyx-rmc-sim: " << error << "\n";
        return 2;
    }
    // Printed only once every requested socket listens, and flushed by endl so that a reader on a
    // pipe sees it at once.
    std::cout << "tyx-rmc-sim: listening on " << options.socket << std::endl;
    if (options.externSocket.empty()) {
        tyx::sim::runFrontEnds(stopFd.get(), { &server });
    } else {
        std::cout << "tyx-rmc-sim: listening on " << options.externSocket << " (ipmi-bmc-extern)"
                  << std::endl;
        tyx::sim::runFrontEnds(stopFd.get(), { &server, &externServer });
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::cerr << usage;
        return 2;
    }
    // parse let through exactly one of --out and --send, so an empty send list means there is an
    // output directory to serve with.
    return options.send.empty() ? serve(options) : sendControl(options);
}
