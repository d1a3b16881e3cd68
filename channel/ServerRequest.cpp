#include "channel/ServerRequest.h"

#include <cerrno>
#include <cstdlib>

#include <json/value.h>

#include "channel/JsonParse.h"
#include "channel/tyxMessagePacket.h"
#include "daemon/JsonText.h"

namespace tyx::channel {

namespace {

constexpr const char* noLocation = "FFFFFFFFFFFFFFFF";
constexpr const char* cliSource = "TYX-CLI";

}  // namespace

ReadOutcome classifyRead(ssize_t count, int error, int queuedBytes)
{
    if (count < 0)
        return error == EAGAIN || error == EWOULDBLOCK || error == EINTR ? ReadOutcome::Retry
                                                                         : ReadOutcome::Fatal;
    // Whole packets are written atomically, so a FIFO in step holds whole
    // packets only; a remainder means a stray write shifted the stream.
    if (static_cast<size_t>(count) != packetSize || queuedBytes % static_cast<int>(packetSize) != 0)
        return ReadOutcome::Stray;
    return ReadOutcome::Packet;
}

TestEventRequest parseTestEventRequest(std::string_view text)
{
    TestEventRequest request;
    size_t blank = text.find(' ');
    std::string idText(text.substr(0, blank));
    request.location = blank == std::string_view::npos ? noLocation : std::string(text.substr(blank + 1));
    // Cut to int: the low 32 bits of the long.
    request.id = static_cast<int>(std::strtol(idText.c_str(), nullptr, 10));
    return request;
}

JsonEvent prepareJsonEvent(std::string_view text)
{
    JsonEvent event;
    Json::Value root;
    event.parsed = parseJson(text, root, event.error);
    if (!event.parsed)
        return event;
    // Only an object takes the member: setting one on an array throws.
    if (root.isObject() && root.size() > 1) {
        root["Source"] = cliSource;
        event.stamped = true;
    }
    event.text = tyx::compactJsonText(root);
    return event;
}

}  // namespace tyx::channel
