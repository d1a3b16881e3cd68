#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Readers of the ESXi command output behind the Ethernet inventory, and the
// tables that turn what they read into a model, a part number and a status.
// Pure functions of text: no command is run and no file read here.
namespace tyx::nic {

// One interface of the NIC list: the first nine white-space separated
// tokens of its line, then the tenth token with every later one joined to it
// by one blank. Columns used: 0 name, 1 PCI address, 4 link, 5 speed, 7 MAC.
using NicRow = std::vector<std::string>;
constexpr size_t nicRowSize = 10;

enum class ListResult {
    Listed,     // every data line gave a row (possibly none)
    NoHeader,   // the first line lacks "Name"
    ShortLine,  // a data line, an empty one included, has fewer than 10 tokens
};

// Reads "localcli network nic list": line 1 must hold "Name", line 2 (the
// separator) is skipped, every later line gives a row. Lines end at '\n';
// the text after the last '\n' is a line only when it is not empty. rows is
// emptied first; after a failure it holds the rows read before it.
ListResult parseNicList(std::string_view listing, std::vector<NicRow>& rows);

// The (name, link) pairs of the link check's listing (the NIC list's first
// and fifth columns): lines 1 and 2 are skipped, and only lines of exactly
// two tokens count.
std::vector<std::pair<std::string, std::string>> parseLinkList(std::string_view listing);

// The firmware version in a non-empty "grep "Firmware Version"" output: the
// rest of the first colon's line from two characters after the colon, empty
// when the line ends sooner. nullopt when there is no colon.
std::optional<std::string> firmwareVersion(std::string_view grepOutput);

// The cable type in a non-empty "grep "Cable "" output: as the firmware,
// but the line's newline is kept. nullopt when there is no colon.
std::optional<std::string> cableType(std::string_view grepOutput);

// The subsystem id texts of a hardware-list block's "SubVendor ID" and
// "SubDevice ID" lines: each the line after its first ':' (the whole line
// when it has none), leading blank and newline kept; a later line of a kind
// replaces an earlier one. otherLines counts lines of neither kind.
struct SubsystemIds {
    std::string vendor;
    std::string device;
    int otherLines = 0;
};
SubsystemIds parseSubsystemIds(std::string_view output);

// The model of an adapter with these subsystem id texts (hexadecimal,
// leading white space and a "0x" prefix allowed); nullopt when either does
// not parse or the pair is not one of the maker's adapters.
std::optional<std::string> modelName(std::string_view vendor, std::string_view device);

// The part number of a model name; empty when none is known.
std::string partNumber(std::string_view model);

// Status of an adapter from its cable type and link text: 1 running,
// 2 failed, 3 down, 4 other.
int adapterStatus(std::string_view cable, std::string_view link);

struct StatusNames {
    const char* state;
    const char* health;
};
StatusNames statusNames(int status);

// The speed column in Mbit/s: a decimal number after optional white space
// and sign, later characters ignored; a negative value gives 0. nullopt when
// there are no digits or the value does not fit 32 bits.
std::optional<int32_t> parseSpeed(std::string_view column);

// Whether a text from command output may go into a command line or a path:
// an interface name (a letter or digit, then up to 30 of letters, digits and
// "_.:-"), and a PCI address ("%04x:%02x:%02x.%x", either case, function 0-7).
bool isValidInterfaceName(std::string_view name);
bool isValidPciAddress(std::string_view pci);
// The kernel's interface requests hold 15 characters and a terminator.
constexpr size_t maxIoctlNameLength = 15;

}  // namespace tyx::nic
