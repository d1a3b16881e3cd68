#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/Logger.h"
#include "core/internal/CommandRunnerSeam.h"
#include "core/internal/LoggerSeam.h"
#include "core/internal/PlatformCheckSeam.h"
#include "core/internal/SyslogSeam.h"

namespace tyx::fuzz {
namespace {

void dropSyslog(int, const std::string&) { }

struct Root {
    std::string path;
    Root()
    {
        // In memory where there is a tmpfs: a target may write a file on every run.
        char inMemory[] = "/dev/shm/tyx-fuzz.XXXXXX";
        char onDisk[] = "/tmp/tyx-fuzz.XXXXXX";
        const char* made = mkdtemp(inMemory);
        if (made == nullptr)
            made = mkdtemp(onDisk);
        if (made == nullptr)
            std::abort();
        path = made;
        std::filesystem::create_directories(path + "/vital");
        std::filesystem::create_directories(path + "/tmp");
        platformCheckAccess::setInstallRoot(path);
    }
    ~Root()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

void logEverythingNowhere()
{
    static bool installed = [] {
        setSyslogWriter(dropSyslog);
        CoreLogging::LoggerSettings settings;  // both sinks syslog
        settings.debugLogEnabled = true;
        settings.levelText = "Info";
        settings.linkDirectory = installRoot() + "/tmp";
        static CoreLogging::Logger logger(settings);
        CoreLogging::LoggerAccess::install(&logger);
        return true;
    }();
    (void)installed;
}

const std::string& installRoot()
{
    static Root root;
    return root.path;
}

FuzzShell::FuzzShell()
{
    setCommandRunner(this);
}

FuzzShell::~FuzzShell()
{
    setCommandRunner(nullptr);
}

CommandOutput FuzzShell::read(const std::string&)
{
    return { true, 0, output };
}

int FuzzShell::run(const std::string& command)
{
    return onRun ? onRun(command) : 0;
}

void writeFile(const std::string& path, std::string_view text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size())
        std::abort();
    std::fclose(file);
}

}  // namespace tyx::fuzz
