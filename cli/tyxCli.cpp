#include "cli/tyxCli.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <json/value.h>

#include "channel/JsonParse.h"
#include "channel/tyxPipeChannel.h"
#include "core/Log.h"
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

// Writes the request, waits for the answer and prints it.
int exchange(uint16_t messageCode, const std::string& text, const std::string& replyPath, FILE* out)
{
    _TYX_MESSAGE_PACKET request;
    tyx::channel::buildRequest(request, messageCode, getpid(), text);
    const std::string daemonPath = tyx::channel::daemonFifoPath();
    if (!tyxWritePipe(daemonPath.c_str(), &request)) {
        TYX_LOG_DEBUG(moduleTag, "Write to %s failed.", daemonPath.c_str());
        return requestFailed;
    }
    _TYX_MESSAGE_PACKET reply {};
    if (!tyxReadPipe(replyPath.c_str(), &reply))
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
