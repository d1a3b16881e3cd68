// Arbitrary text as the Ethernet manager's command outputs, in sections
// split at NUL bytes: the NIC list, the link check's list, a details grep,
// the subsystem-id lines, then vendor and device texts, a speed column and
// a link text. The readers must never crash, and what they give must keep
// the forms the probe and the commands rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "resources/NicText.h"

namespace {

std::vector<std::string_view> sections(std::string_view input)
{
    std::vector<std::string_view> parts;
    for (size_t begin = 0;;) {
        size_t end = input.find('\0', begin);
        parts.push_back(
            input.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos)
            break;
        begin = end + 1;
    }
    parts.resize(8);
    return parts;
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

bool blankFree(std::string_view text)
{
    return !text.empty() && text.find_first_of(" \t\n\r\v\f") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tyx::nic;
    std::vector<std::string_view> part
        = sections(std::string_view(reinterpret_cast<const char*>(data), size));

    std::vector<NicRow> rows;
    ListResult listed = parseNicList(part[0], rows);
    check(listed != ListResult::NoHeader || rows.empty());
    for (const NicRow& row : rows) {
        check(row.size() == nicRowSize);
        for (size_t i = 0; i + 1 < nicRowSize; ++i)
            check(blankFree(row[i]));
        check(!row.back().empty() && row.back().find('\n') == std::string::npos);
    }

    for (const auto& [name, link] : parseLinkList(part[1]))
        check(blankFree(name) && blankFree(link));

    if (std::optional<std::string> firmware = firmwareVersion(part[2]))
        check(firmware->find('\n') == std::string::npos);
    if (std::optional<std::string> cable = cableType(part[2]))
        check(cable->find('\n') == std::string::npos || cable->find('\n') == cable->size() - 1);

    SubsystemIds ids = parseSubsystemIds(part[3]);
    check(ids.otherLines >= 0);
    if (std::optional<std::string> model = modelName(part[4], part[5]))
        check(!partNumber(*model).empty());
    partNumber(part[3]);

    std::optional<int32_t> speed = parseSpeed(part[6]);
    check(!speed || *speed >= 0);
    int status = adapterStatus(part[2], part[7]);
    check(status >= 1 && status <= 4 && statusNames(status).state != nullptr);

    for (std::string_view text : part) {
        if (isValidInterfaceName(text))
            check(text.size() <= 31 && text.find_first_of(" ;$`'\"/\\|&<>()\n") == std::string_view::npos);
        if (isValidPciAddress(text))
            check(text.size() == 12 && text.find_first_of("'/ ") == std::string_view::npos);
    }
    return 0;
}
