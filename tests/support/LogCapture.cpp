/*
 * Installs a logger of its own for a test and answers questions about the lines that reach the
 * captured syslog. The queries all build on lines(), which copies the texts at each call.
 */
#include "tests/support/LogCapture.h"

#include "core/internal/LoggerSeam.h"

namespace tyx::test {

LogCapture::LogCapture(const char* levelText, bool debugOn)
{
    CoreLogging::LoggerSettings settings;
    settings.levelText = levelText;
    settings.debugLogEnabled = debugOn;
    settings.linkDirectory = links.path();
    settings.backupDirectory = links.file("no-backups");
    installed = std::make_unique<CoreLogging::Logger>(settings);
    // Drops whatever was captured while the logger was being built, so a test starts with no
    // lines.
    syslog.clear();
    CoreLogging::LoggerAccess::install(installed.get());
}

LogCapture::~LogCapture()
{
    CoreLogging::LoggerAccess::install(nullptr);
}

std::vector<std::string> LogCapture::lines() const
{
    std::vector<std::string> texts;
    for (const auto& line : syslog.lines())
        texts.push_back(line.text);
    return texts;
}

std::string LogCapture::text() const
{
    std::string all;
    for (const auto& line : lines())
        all += line;
    return all;
}

bool LogCapture::contains(const std::string& fragment) const
{
    return count(fragment) > 0;
}

// Counts lines, not occurrences: a line that holds the fragment twice adds one.
size_t LogCapture::count(const std::string& fragment) const
{
    size_t n = 0;
    for (const auto& line : lines())
        if (line.find(fragment) != std::string::npos)
            ++n;
    return n;
}

bool LogCapture::hasLine(const std::string& tag, const std::string& ending) const
{
    for (const auto& line : lines())
        if (line.rfind(tag, 0) == 0 && line.size() >= ending.size()
            && line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

}  // namespace tyx::test
