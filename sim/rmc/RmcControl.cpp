/*
 * Turns a line of text into a control command or an error text, and holds the faults until they
 * are used. The first word picks the command; for a fault, the combination of keys is checked only
 * after all words are read, so their order is free. A queued fault waits until an exchange matches
 * it, is then removed, and rewrites that one reply through apply.
 */
#include "sim/rmc/RmcControl.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace tyx::sim {

namespace {

constexpr unsigned maxDelayMs = 600000;
constexpr unsigned maxReplyData = 271;  // with the completion code, the driver's 272

// The words are views into text and are valid only as long as it is. Runs of blanks give no empty
// words.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
        std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Decimal or 0x-hexadecimal, at most max.
std::optional<unsigned> number(std::string_view text, unsigned max)
{
    int base = 10;
    // A bare "0x" stays decimal and is refused below, since parsing stops at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character that does not fit, so comparing end with the end of
    // the text refuses "12ms". Overflow shows up in error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

ParsedControl refuse(std::string why)
{
    return { std::nullopt, std::move(why) };
}

ParsedControl parseFault(const std::vector<std::string_view>& tokens)
{
    Fault fault;
    int targets = 0;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        std::string_view token = tokens[i];
        if (token == "doorbell") {
            fault.doorbell = true;
            ++targets;
            continue;
        }
        // Only the first '=' splits, so "command=a=b" asks for the name "a=b".
        std::size_t equals = token.find('=');
        if (equals == std::string_view::npos)
            return refuse("expected KEY=VALUE, got \"" + std::string(token) + "\"");
        std::string_view key = token.substr(0, equals), value = token.substr(equals + 1);
        if (key == "command") {
            if (value.empty())
                return refuse("empty command name");
            fault.command = value;
            continue;
        }
        // An unknown key passes through here with the limit 255 and is refused in the chain below;
        // "foo=999" is therefore reported as a bad value.
        unsigned max = key == "delay" ? maxDelayMs
            : key == "len"            ? maxReplyData
            : key == "packet"         ? ~0u
                                      : 255;
        auto parsed = number(value, max);
        if (!parsed)
            return refuse("bad value for " + std::string(key) + ": \"" + std::string(value) + "\"");
        if (key == "packet") {
            if (*parsed == 0)
                return refuse("packets count from 1");
            fault.packet = *parsed;
            ++targets;
        } else if (key == "status")
            fault.status = static_cast<std::uint8_t>(*parsed);
        else if (key == "exit")
            fault.exit = static_cast<std::uint8_t>(*parsed);
        else if (key == "cc")
            fault.cc = static_cast<std::uint8_t>(*parsed);
        else if (key == "len")
            fault.length = *parsed;
        else if (key == "delay")
            fault.delayMs = *parsed;
        else
            return refuse("unknown key \"" + std::string(key) + "\"");
    }
    // Each mention counts, so "packet=1 packet=2" is refused just like packet together with
    // doorbell.
    if (targets != 1)
        return refuse("a fault needs one target: packet=K or doorbell");
    if (fault.doorbell && (fault.status || fault.exit || !fault.command.empty()))
        return refuse("status, exit and command apply to transfer packets only");
    // The optional keys count when present, even with the value 0: "status=0" is a fault,
    // "delay=0" alone is not.
    if (!fault.status && !fault.exit && !fault.cc && !fault.length && fault.delayMs == 0)
        return refuse("a fault needs status, exit, cc, len or delay");
    return { fault, {} };
}

// The text after the keyword and one blank, verbatim.
std::string restOfLine(std::string_view line, std::string_view keyword)
{
    // Only blanks can precede the keyword, so the first match is the command word itself.
    std::string_view rest = line.substr(line.find(keyword) + keyword.size());
    if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t'))
        rest.remove_prefix(1);
    return std::string(rest);
}

}  // namespace

// The order matters: a non-zero cc clears the data, and length comes last so that it can give data
// back. With cc=0xC1 and len=2, a four-byte reply becomes 0xC1 and two zero bytes.
void Fault::apply(IpmiReply& reply) const
{
    if (status && !reply.data.empty())
        reply.data[0] = *status;
    if (exit && reply.data.size() > 3)
        reply.data[3] = *exit;
    if (cc) {
        reply.cc = *cc;
        if (*cc != ccOk)
            reply.data.clear();
    }
    if (length)
        reply.data.resize(*length, 0);
    reply.delayMs = delayMs;
}

ParsedControl parseControl(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    auto tokens = words(line);
    // Neither command nor error is set, which the caller takes as nothing to do.
    if (tokens.empty() || tokens[0].front() == '#')
        return {};
    if (tokens[0] == "doorbell" || tokens[0] == "ring")
        return { DoorbellText { restOfLine(line, tokens[0]), tokens[0] == "ring" }, {} };
    if (tokens[0] == "clear" && tokens.size() == 1)
        return { ClearAll {}, {} };
    if (tokens[0] == "fault")
        return parseFault(tokens);
    return refuse("unknown control command \"" + std::string(line) + "\"");
}

// Takes at most one fault per packet. Two equal faults for packet 2 therefore spoil two separate
// exchanges, and a fault that never matches stays queued until cleared.
std::optional<Fault> FaultQueue::takePacket(unsigned packet, const std::string& command)
{
    auto it = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) {
        return !f.doorbell && f.packet == packet && (f.command.empty() || f.command == command);
    });
    if (it == faults_.end())
        return std::nullopt;
    Fault fault = std::move(*it);
    faults_.erase(it);
    return fault;
}

std::optional<Fault> FaultQueue::takeDoorbell()
{
    auto it = std::find_if(faults_.begin(), faults_.end(), [](const Fault& f) { return f.doorbell; });
    if (it == faults_.end())
        return std::nullopt;
    Fault fault = std::move(*it);
    faults_.erase(it);
    return fault;
}

}  // namespace tyx::sim
