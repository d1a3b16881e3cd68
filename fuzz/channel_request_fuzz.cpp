// Arbitrary bytes as one write to the daemon's FIFO, taken as the packet it
// reads (zero bytes past the input): the server's reading of its request
// and the tool's pre-check of the same text must never throw or crash, the
// payload never runs past its field, and what would reach the RMC parses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <json/value.h>

#include "channel/JsonParse.h"
#include "channel/ServerRequest.h"
#include "channel/tyxMessagePacket.h"
#include "channel/tyxPipeChannel.h"
#include "cli/tyxCli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tyx::channel;
    _TYX_MESSAGE_PACKET packet {};
    std::memcpy(&packet, data, size < sizeof packet ? size : sizeof packet);
    if ((classifyRead(static_cast<ssize_t>(size), 0, 0) == ReadOutcome::Packet) != (size == packetSize))
        std::abort();

    std::string_view text = payloadText(packet);
    if (text.size() > payloadSize || std::memchr(text.data(), '\0', text.size()) != nullptr)
        std::abort();
    if (packet.header.messageCode == testEventCode) {
        TestEventRequest request = parseTestEventRequest(text);
        size_t blank = text.find(' ');
        std::string_view location
            = blank == std::string_view::npos ? "FFFFFFFFFFFFFFFF" : text.substr(blank + 1);
        if (request.location != location)
            std::abort();
        getEventType(request.id);
    } else {
        JsonEvent event = prepareJsonEvent(text);
        if (!event.parsed && !event.text.empty())
            std::abort();
        if (event.stamped && event.text.find(R"("Source":"TYX-CLI")") == std::string::npos)
            std::abort();
        Json::Value again;
        std::string error;
        if (event.parsed && !parseJson(event.text, again, error))
            std::abort();
    }

    static FILE* discard = std::fopen("/dev/null", "w");
    validateTestEventJson(std::string(text), discard);
    return 0;
}
