// Arbitrary text as an adapter name (the first line) and the output of
// "localcli storage core adapter list" (the rest): getPCIString matches the
// name as a literal text and takes what stands between the parentheses of
// the lines it selects; without both parentheses pci stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/tyxUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tyx::fuzz::logEverythingNowhere();
    std::string_view input = tyx::fuzz::textOf(data, size);
    size_t newline = input.find('\n');
    std::string adapter(input.substr(0, newline));
    tyx::fuzz::FuzzShell shell;
    shell.output = newline == std::string_view::npos ? std::string() : std::string(input.substr(newline + 1));

    const std::string untouched = "untouched";
    std::string pci = untouched;
    if (tyxUtils().getPCIString(adapter, pci) != 1)
        std::abort();
    bool bothParentheses
        = shell.output.find('(') != std::string::npos && shell.output.find(')') != std::string::npos;
    if (pci != untouched && !bothParentheses)
        std::abort();
    return 0;
}
