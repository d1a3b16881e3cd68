/*
 * Checks, from tables of plain values, how the request server classifies a read, splits a test
 * event request and prepares a JSON event. The functions under test are called directly, so no
 * FIFO, thread or daemon takes part and the tests need no order among themselves. Most failure
 * messages repeat the input, because a table loop gives the same line number for each case.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "channel/ServerRequest.h"

namespace {

using namespace tyx::channel;

TEST(ServerRequest, ReadsAreWholePacketsInStep)
{
    struct Case {
        ssize_t count;
        int error;
        // Bytes still waiting after the read. A multiple of 4096 keeps the reader in step, as 8192
        // does; a remainder such as 5 spoils even a read that was itself whole.
        int queued;
        ReadOutcome outcome;
    } cases[] = {
        { 4096, 0, 0, ReadOutcome::Packet },
        { 4096, 0, 8192, ReadOutcome::Packet },  // two more packets waiting
        { 4096, 0, 5, ReadOutcome::Stray },      // a stray write behind it: out of step
        { 5, 0, 0, ReadOutcome::Stray },
        { 0, 0, 0, ReadOutcome::Stray },
        { -1, EAGAIN, 0, ReadOutcome::Retry },  // another reader took it
        { -1, EINTR, 0, ReadOutcome::Retry },
        { -1, EBADF, 0, ReadOutcome::Fatal },
        { -1, EIO, 0, ReadOutcome::Fatal },
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyRead(c.count, c.error, c.queued), c.outcome)
            << c.count << " bytes, errno " << c.error << ", " << c.queued << " queued";
}

TEST(ServerRequest, TestEventRequestText)
{
    // The id is the number at the start of the text before the first blank, and the location is
    // what follows that blank. So " 708" has an empty id, read as 0, and the location "708", while
    // "385 " gives an empty location instead of the sixteen F's used when there is no blank.
    struct Case {
        const char* text;
        int id;
        const char* location;
    } cases[] = {
        { "708", 708, "FFFFFFFFFFFFFFFF" }, { "708 0123456789ABCDEF", 708, "0123456789ABCDEF" },
        { "0708", 708, "FFFFFFFFFFFFFFFF" }, { "708abc", 708, "FFFFFFFFFFFFFFFF" },
        { "", 0, "FFFFFFFFFFFFFFFF" }, { "abc", 0, "FFFFFFFFFFFFFFFF" }, { " 708", 0, "708" },
        { "385", 385, "FFFFFFFFFFFFFFFF" }, { "385 A B", 385, "A B" }, { "385 ", 385, "" },
        { "-356", -356, "FFFFFFFFFFFFFFFF" },
        { "4294967681", 385, "FFFFFFFFFFFFFFFF" },  // cut to int: 2^32 + 385
    };
    for (const Case& c : cases) {
        TestEventRequest request = parseTestEventRequest(c.text);
        EXPECT_EQ(request.id, c.id) << '"' << c.text << '"';
        EXPECT_EQ(request.location, c.location) << '"' << c.text << '"';
    }
}

TEST(ServerRequest, JsonEventsAreStampedOnlyWhenObjectsOfSeveralMembers)
{
    struct Case {
        const char* text;
        bool parsed;
        bool stamped;
        // Members come back sorted by name and an existing "Source" is overwritten; a failed parse
        // leaves this empty.
        const char* sent;
    } cases[] = {
        { R"({"B":1,"A":2})", true, true, R"({"A":2,"B":1,"Source":"TYX-CLI"})" },
        { R"({ "ID" : 538, "Source" : "X" })", true, true, R"({"ID":538,"Source":"TYX-CLI"})" },
        { R"({"ID":538})", true, false, R"({"ID":538})" },
        { "[1,2]", true, false, "[1,2]" },
        { "[1,2,3]", true, false, "[1,2,3]" },
        { "42", true, false, "42" },
        // Comments are read, never sent: written back, a line comment would
        // swallow the rest of the document.
        { "// note\n{\"ID\":538, /* c */ \"A\":1} // end", true, true,
            R"({"A":1,"ID":538,"Source":"TYX-CLI"})" },
        { "//\x01\n7//\"", true, false, "7" },
        { R"({"a":1,)", false, false, "" },
        { "", false, false, "" },
        { "not json", false, false, "" },
    };
    for (const Case& c : cases) {
        JsonEvent event = prepareJsonEvent(c.text);
        EXPECT_EQ(event.parsed, c.parsed) << c.text;
        EXPECT_EQ(event.stamped, c.stamped) << c.text;
        EXPECT_EQ(event.text, c.sent) << c.text;
        if (!c.parsed) {
            EXPECT_FALSE(event.error.empty()) << c.text;
        }
    }
}

TEST(ServerRequest, NestingPastTheParsersLimitIsAParseFailure)
{
    // 2000 levels exceed JsonCpp's default limit of 1000, which it reports by throwing; the caller
    // must get an error text instead.
    std::string deep = std::string(2000, '[') + std::string(2000, ']');
    JsonEvent event = prepareJsonEvent(deep);
    EXPECT_FALSE(event.parsed);
    EXPECT_TRUE(event.text.empty());
    EXPECT_NE(event.error.find("stackLimit"), std::string::npos) << event.error;
}

}  // namespace
