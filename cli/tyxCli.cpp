#include "cli/tyxCli.h"

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <json/value.h>

#include "channel/JsonParse.h"
#include "channel/tyxPipeChannel.h"
#include "core/Log.h"
#include "core/OwnedFd.h"
#include "core/tyxConfig.h"
#include "zarvel.h"

namespace {

constexpr const char* moduleTag = "TYX_CLI";
constexpr size_t requestBufferSize = 50;
constexpr size_t locationLength = 16;
constexpr int testModeEventId = 708;
// One byte more than a request holds tells a file that is too big without
// reading all of it.
constexpr size_t fileReadLimit = tyx::channel::maxRequestText + 1;
constexpr ssize_t wholePacket = static_cast<ssize_t>(tyx::channel::packetSize);
// Up to PIPE_BUF bytes a FIFO takes whole or not at all, so requests of
// several tools never interleave and a full FIFO is never written in part.
static_assert(tyx::channel::packetSize <= PIPE_BUF);
constexpr int fifoFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

// Why an exchange failed, one line each in the log.
constexpr const char* daemonGoneText = "The daemon is gone: nothing reads its FIFO any more.";
constexpr const char* noRoomText = "The daemon's FIFO had no room for the request within 300 s.";
constexpr const char* noAnswerText = "The daemon did not answer the request within 300 s.";

using Clock = std::chrono::steady_clock;

constexpr const char* testUsage = " [-t|--test-event eventid] [-h]";
constexpr const char* injectUsage = " [-t|--test-event eventid] [-l|--physical-location physicallocation] "
                                    "[-p|--json-packet jsonpacket] [-f|--json-file jsonfilename] [-h]";
constexpr const char* injectHelp = " [-t|--test-event eventid] [-l|--physical-location  physicallocation] "
                                   "[-p|--json-packet jsonpacket] [-f|--json-file jsonfilename] [-h]";
constexpr const char* failedText = "TYX CLI failed. Please check log for details.\n";
constexpr const char* invalidIdText = "tyxCli: Please enter valid eventID.\n";
constexpr const char* incompleteText = "tyxCli: Unable to send TEST EVENT as json string is incomplete.\n";

constexpr const char* requiredMembers[]
    = { "EventTime", "HostName", "ID", "IPv4Addresses", "OSType", "OSVersion", "Source" };

const option testOptions[] = {
    { "test-event", required_argument, nullptr, 't' },
    { "help", no_argument, nullptr, 'h' },
    { nullptr, 0, nullptr, 0 },
};
const option injectOptions[] = {
    { "test-event", required_argument, nullptr, 't' },
    { "physical-location", required_argument, nullptr, 'l' },
    { "json-packet", required_argument, nullptr, 'p' },
    { "json-file", required_argument, nullptr, 'f' },
    { "help", no_argument, nullptr, 'h' },
    { nullptr, 0, nullptr, 0 },
};

void printInvalidFormat(FILE* out, const std::string& error)
{
    std::fprintf(out, "tyxCli: Unable to send TEST EVENT due to invalid format of json string.\nError: %s\n",
        error.c_str());
}

// The option getopt complained about: its letter, or for an unknown long
// option (no letter) the word as given, without a value.
std::string optionWord(int option, char* argv[])
{
    if (option != ':' && option != '?')
        return std::string(1, static_cast<char>(option));
    if (optopt != 0)
        return std::string(1, static_cast<char>(optopt));
    std::string word = argv[optind - 1];
    return word.substr(0, word.find('='));
}

// The reply FIFO of this process, made fresh: a FIFO left at our pid's path
// (by a killed tool whose pid came round again) belongs to no live process.
bool makeReplyFifo(const std::string& path)
{
    struct stat status { };
    if (lstat(path.c_str(), &status) == 0 && (!S_ISFIFO(status.st_mode) || unlink(path.c_str()) != 0))
        return false;
    return tyxCreatePipe(path.c_str());
}

// Up to fileReadLimit bytes of the named file; false when it cannot be read.
bool readJsonFile(const std::string& name, std::string& content)
{
    FILE* file = std::fopen(name.c_str(), "re");
    if (file == nullptr)
        return false;
    char buffer[fileReadLimit];
    size_t length = std::fread(buffer, 1, sizeof buffer, file);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    content.assign(buffer, length);
    return !failed;
}

// A FIFO of ours at path, opened without waiting for the other side; -1
// with errno set when there is none to be had.
int openOwnFifo(const std::string& path, int access)
{
    int fd = open(path.c_str(), access | fifoFlags);
    if (fd >= 0 && !tyx::channel::isOwnFifo(fd)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// poll() until something is ready, or 0 once deadline has passed; -1 on
// an error.
int pollUntil(pollfd* waits, nfds_t count, Clock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return 0;
        int ready = poll(waits, count, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return ready;
    }
}

// Waits for room in the daemon's FIFO and writes the request whole.
bool sendRequest(int daemonFd, _TYX_MESSAGE_PACKET& request, Clock::time_point deadline)
{
    for (;;) {
        pollfd room { daemonFd, POLLOUT, 0 };
        int ready = pollUntil(&room, 1, deadline);
        if (ready == 0) {
            TYX_LOG_ERROR(moduleTag, "%s", noRoomText);
            return false;
        }
        if (ready < 0)
            return false;
        if ((room.revents & POLLERR) != 0) {
            TYX_LOG_ERROR(moduleTag, "%s", daemonGoneText);
            return false;
        }
        ssize_t written = tyx::channel::writeWithoutSigpipe(daemonFd, &request, tyx::channel::packetSize);
        if (written == wholePacket)
            return true;
        // Another tool took the room since the poll.
        if (written < 0 && errno == EAGAIN)
            continue;
        if (written < 0 && errno == EPIPE)
            TYX_LOG_ERROR(moduleTag, "%s", daemonGoneText);
        return false;
    }
}

// Waits for the answer on the reply FIFO while watching the daemon's FIFO:
// our write end of it reports POLLERR even unasked once no reader is left.
bool receiveReply(int replyFd, int daemonFd, _TYX_MESSAGE_PACKET& reply, Clock::time_point deadline)
{
    pollfd waits[2] = { { replyFd, POLLIN, 0 }, { daemonFd, 0, 0 } };
    int ready = pollUntil(waits, 2, deadline);
    if (ready == 0) {
        TYX_LOG_ERROR(moduleTag, "%s", noAnswerText);
        return false;
    }
    if (ready < 0)
        return false;
    // The answer first: the server closes its FIFO right after its last one.
    if (waits[0].revents != 0) {
        ssize_t count;
        do
            count = read(replyFd, &reply, tyx::channel::packetSize);
        while (count < 0 && errno == EINTR);
        if (count == wholePacket)
            return true;
        TYX_LOG_DEBUG(moduleTag, "Read %zd bytes of a %zu-byte reply.", count, tyx::channel::packetSize);
        return false;
    }
    TYX_LOG_ERROR(moduleTag, "%s", daemonGoneText);
    return false;
}

// Writes the request, waits for the answer and prints it. The tool keeps
// its end of the daemon's FIFO open until the answer has come, so a daemon
// that goes in the meantime fails the request at once; one deadline bounds
// the wait for room and for the answer together.
int exchange(uint16_t messageCode, const std::string& text, const std::string& replyPath, FILE* out)
{
    const Clock::time_point deadline = Clock::now() + tyx::channel::replyReadWait();
    _TYX_MESSAGE_PACKET request;
    tyx::channel::buildRequest(request, messageCode, getpid(), text);
    // Open before the request goes, so the server's answer finds its reader.
    tyx::OwnedFd replyFd(openOwnFifo(replyPath, O_RDONLY));
    if (replyFd.get() < 0) {
        TYX_LOG_DEBUG(moduleTag, "Open of %s failed while reading.", replyPath.c_str());
        return requestFailed;
    }
    const std::string daemonPath = tyx::channel::daemonFifoPath();
    tyx::OwnedFd daemonFd(openOwnFifo(daemonPath, O_WRONLY));
    // ENXIO: a FIFO that no daemon reads.
    if (daemonFd.get() < 0 && errno == ENXIO)
        TYX_LOG_ERROR(moduleTag, "%s", daemonGoneText);
    if (daemonFd.get() < 0 || !sendRequest(daemonFd.get(), request, deadline)) {
        TYX_LOG_DEBUG(moduleTag, "Write to %s failed.", daemonPath.c_str());
        return requestFailed;
    }
    _TYX_MESSAGE_PACKET reply {};
    if (!receiveReply(replyFd.get(), daemonFd.get(), reply, deadline))
        return requestFailed;
    int status = tyx::channel::replyStatus(reply);
    if (status == 0)
        std::fputs("tyxCli: Test Event sent to RMC. Please check logs for details.\n", out);
    else if (status == 1)
        std::fputs("tyxCli: Test Event couldn't be sent to RMC. Please check logs for details.\n", out);
    else if (status == 2)
        std::fputs("tyxCli: Test Event not sent to RMC due to missing json properties.\n", out);
    return status == 0 ? requestAnswered : requestNotSent;
}

}  // namespace

int sendRequestToServer(int kind, const std::string& text, FILE* out)
{
    std::string request;
    uint16_t messageCode = 0;
    switch (kind) {
    case requestJsonPacket:
        if (text.size() > tyx::channel::maxRequestText) {
            std::fputs("tyxCli: Json Packet is too big to process.\n", out);
            return requestFailed;
        }
        if (!validateTestEventJson(text, out))
            return requestRefused;
        request = text;
        messageCode = tyx::channel::jsonPacketCode;
        break;
    case requestJsonFile:
        if (!readJsonFile(text, request)) {
            std::fprintf(out, "tyxCli: Open of JSON input File %s failed.\n", text.c_str());
            return requestFailed;
        }
        if (request.size() > tyx::channel::maxRequestText) {
            std::fputs("tyxCli: Json File is too big to process.\n", out);
            return requestFailed;
        }
        if (!validateTestEventJson(request, out))
            return requestRefused;
        messageCode = tyx::channel::jsonFileCode;
        break;
    case requestTestEvent:
        request = text;
        messageCode = tyx::channel::testEventCode;
        break;
    default:
        return requestRefused;
    }
    const std::string replyPath = tyx::channel::replyFifoPath(getpid());
    if (!makeReplyFifo(replyPath)) {
        TYX_LOG_DEBUG(moduleTag, "%s creation failed.", tyx::channel::replyFifoPrefix().c_str());
        return requestFailed;
    }
    int result = exchange(messageCode, request, replyPath, out);
    // Removed after every exchange, so a second request of the run makes it anew.
    unlink(replyPath.c_str());
    return result;
}

bool validateTestEventJson(const std::string& text, FILE* out)
{
    Json::Value root;
    std::string error;
    if (!tyx::channel::parseJson(text, root, error) || !root.isObject() || root.size() <= 1) {
        printInvalidFormat(out, error);
        return false;
    }
    for (const char* member : requiredMembers) {
        if (!root.isMember(member)) {
            std::fputs(incompleteText, out);
            return false;
        }
    }
    const Json::Value& id = root["ID"];
    // A text or a negative or fractional number has no event type, and
    // reading it as unsigned would throw.
    if (!id.isUInt64()) {
        printInvalidFormat(out, "\"ID\" is not a non-negative integer.");
        return false;
    }
    int type = getEventType(static_cast<int>(static_cast<uint32_t>(id.asUInt64())));
    if (type == 3 || type == 4) {
        if (root.isMember("PhysicalLocation"))
            return true;
        std::fputs(
            "tyxCli: Unable to send TEST EVENT as json string is incomplete.PhysicalLocation is missing.\n",
            out);
        return false;
    }
    if (type < 1 || type > 7)
        TYX_LOG_DEBUG(moduleTag, "Packet/file content is not validated for eventID.\n");
    return true;
}

int tyxCliMain(int argc, char* argv[], FILE* out)
{
    tyxConfig* config = tyxConfig::getInstance();
    // Stored as written, so "INJECT" is inject mode too.
    const bool inject = config->isEquals(config->getTestEventSettings(), "inject");
    const char* program = argc > 0 ? argv[0] : "tyxCli";
    if (argc < 2) {
        std::fprintf(out, "%s%s\n", program, inject ? injectUsage : testUsage);
        return 0;
    }
    const std::string replyPath = tyx::channel::replyFifoPath(getpid());
    auto finish = [&replyPath](int status) {
        unlink(replyPath.c_str());
        return status;
    };
    char request[requestBufferSize] = {};
    bool sawTestEvent = false;
    int eventId = 0;
    optind = 0;  // a scan of its own on every call
    for (;;) {
        int option = getopt_long(
            argc, argv, inject ? ":hvt:p:f:l:" : ":hvt:", inject ? injectOptions : testOptions, nullptr);
        if (option == -1)
            break;
        switch (option) {
        case 't':
            // Refused rather than cut: a cut id would be another event.
            if (std::strlen(optarg) >= sizeof request) {
                std::fputs(invalidIdText, out);
                return finish(0);
            }
            request[0] = '\0';
            Str_Strcat(request, optarg, sizeof request);
            eventId = static_cast<int>(std::strtol(request, nullptr, 10));
            sawTestEvent = true;
            if (!inject && eventId != testModeEventId) {
                std::fputs("Please provide valid EVENTID to tyxCli.\n", out);
                return finish(0);
            }
            break;
        case 'l':
            if (!sawTestEvent) {
                std::fputs("tyxCli: option '-l' should follow option '-t'.\n", out);
                return finish(0);
            }
            if (std::strlen(optarg) != locationLength) {
                std::fputs("tyxCli: invalid Physical Location. \n", out);
                std::fputs("tyxCli: Physical Location should be 16 chars. \n", out);
                return finish(0);
            }
            // The id, a blank and the whole location, or nothing: a cut
            // location would name another device.
            if (std::strlen(request) + 1 + locationLength >= sizeof request) {
                std::fputs(invalidIdText, out);
                return finish(0);
            }
            Str_Strcat(request, " ", sizeof request);
            Str_Strcat(request, optarg, sizeof request);
            break;
        case 'p':
        case 'f': {
            int result
                = sendRequestToServer(option == 'p' ? requestJsonPacket : requestJsonFile, optarg, out);
            if (result == requestFailed)
                std::fputs(failedText, out);
            if (result != requestAnswered)
                return finish(1);
            break;
        }
        case 'h':
            std::fprintf(out, "%s%s\n", program, inject ? injectHelp : testUsage);
            break;
        case ':':
            std::fprintf(out, " option %s requires an argument\n", optionWord(option, argv).c_str());
            return finish(0);
        default:
            std::fprintf(out, " option %s is invalid: ignored\n", optionWord(option, argv).c_str());
            return finish(0);
        }
    }
    if (!sawTestEvent)
        return finish(0);
    int type = getEventType(eventId);
    if (type < 1 || type > 7) {
        std::fputs(invalidIdText, out);
        return finish(0);
    }
    int result = sendRequestToServer(requestTestEvent, request, out);
    if (result == requestFailed)
        std::fputs(failedText, out);
    return finish(result == requestAnswered ? 0 : 1);
}
