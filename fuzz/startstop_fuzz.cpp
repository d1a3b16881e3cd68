// Arbitrary bytes as the bookkeeping file: the start record and the host
// manager's rewrite keep every line (each now ending with a newline), and
// the host manager's reader then finds the values they wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/StartStopFile.h"
#include "fuzz/FuzzSupport.h"
#include "resources/HostResourceManager.h"

namespace {

// The two times differ by one second, so reading back the old value after the rewrite cannot pass
// for the new one.
constexpr int64_t start = 1700000000;
constexpr int64_t currentStart = 1700000001;

// A last line without its newline counts too: "a\nb" and "a\nb\n" both give 2, and an empty text
// gives 0. Adding the missing newline therefore leaves the count unchanged.
size_t lineCount(std::string_view text)
{
    size_t lines = 0;
    for (size_t begin = 0; begin < text.size(); ++lines) {
        size_t end = text.find('\n', begin);
        begin = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

// readStartupValue takes only a key, so the record has to be written to the file before the read.
int64_t readBack(const std::string& record, const char* key)
{
    tyx::fuzz::writeFile(tyx::startstop::filePath(), record);
    return HostResourceManager::getInstance()->readStartupValue(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tyx::fuzz::logEverythingNowhere();
    tyx::fuzz::installRoot();
    std::string_view content = tyx::fuzz::textOf(data, size);

    std::string same = tyx::startstop::replaceLines(content, "current_start", std::nullopt);
    if (lineCount(same) != lineCount(content) || (!same.empty() && same.back() != '\n'))
        std::abort();

    std::string record = tyx::startstop::startRecord(content, start);
    // Finding the keys also proves the record is not empty, which the back() call after this loop
    // needs.
    for (const char* key : { "current_start", "last_start", "last_stop" })
        if (record.find(key) == std::string::npos)
            std::abort();
    // The record may be longer than the content, as keys the content lacks need lines of their
    // own, but it may not be shorter.
    if (record.back() != '\n' || lineCount(record) < lineCount(content))
        std::abort();
    if (readBack(record, "current_start") != start)
        std::abort();

    // Works on the finished record, which already names last_start, so the rewrite has to keep the
    // line count exactly.
    std::string rewritten = tyx::startstop::lastStartRecord(record, currentStart);
    if (lineCount(rewritten) != lineCount(record) || readBack(rewritten, "last_start") != currentStart)
        std::abort();

    (void)readBack(std::string(content), "last_stop");
    return 0;
}
