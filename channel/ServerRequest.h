#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// What the test-event server makes of its input, as pure functions: no
// descriptor, no RMC, no event road.
namespace tyx::channel {

// What one read of the daemon's FIFO amounts to.
enum class ReadOutcome {
    Packet,  // one whole packet, in step with the stream
    Stray,   // not one 4096-byte packet, or the FIFO holds a partial one: drop and drain
    Retry,   // nothing there after all (another reader took it, or a signal): wait again
    Fatal,   // the FIFO cannot be read
};
// count and error: the read's result and errno; queuedBytes: what the FIFO
// still held after a whole packet was read.
ReadOutcome classifyRead(ssize_t count, int error, int queuedBytes);

// A test-event request: the id text before the first blank, read as strtol
// does and cut to int; the location is everything after that blank, or
// "FFFFFFFFFFFFFFFF" without one.
struct TestEventRequest {
    int id = 0;
    std::string location;
};
TestEventRequest parseTestEventRequest(std::string_view text);

// A JSON event on its way to the RMC. When it parses, text is its compact
// form, with "Source" set to "TYX-CLI" (stamped) when it is an object of
// more than one member, unchanged otherwise. error is the parser's text
// (also for a parse that JsonCpp abandoned with an exception).
struct JsonEvent {
    bool parsed = false;
    bool stamped = false;
    std::string text;
    std::string error;
};
JsonEvent prepareJsonEvent(std::string_view text);

}  // namespace tyx::channel
