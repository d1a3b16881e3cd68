/*
 * Replaces what fuzzed code would otherwise reach outside itself: the syslog writer, the command
 * runner, the SMBIOS source and the install root. Each replacement is process-wide. The logger and
 * the root are made once and kept for later inputs, while a FuzzShell answers commands only during
 * its lifetime, and feedSmbios() sets the image from which tableDevices() then lists the devices.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/Logger.h"
#include "core/internal/CommandRunnerSeam.h"
#include "core/internal/LoggerSeam.h"
#include "core/internal/PlatformCheckSeam.h"
#include "core/internal/SmbiosSeam.h"
#include "core/internal/SyslogSeam.h"
#include "core/smbios.h"

namespace tyx::fuzz {
namespace {

void dropSyslog(int, const std::string&) { }

std::string_view smbiosImage;

long readSmbiosImage(uint8_t* buffer, std::size_t capacity)
{
    // A longer image is cut to capacity. An empty view may hold a null pointer, which memcpy must
    // not be given.
    std::size_t n = smbiosImage.size() < capacity ? smbiosImage.size() : capacity;
    if (n > 0)
        std::memcpy(buffer, smbiosImage.data(), n);
    return static_cast<long>(n);
}

std::string pciText(unsigned segment, unsigned bus, unsigned device, unsigned function)
{
    // Segment 0, bus 3, device 0, function 1 gives "0000:03:00.1".
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", segment, bus, device, function);
    return text;
}

struct Root {
    std::string path;
    Root()
    {
        // In memory where there is a tmpfs: a target may write a file on every run.
        char inMemory[] = "/dev/shm/tyx-fuzz.XXXXXX";
        // Both templates are writable arrays because mkdtemp() replaces the X characters in place.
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
        // The error_code form keeps a failed removal from throwing out of the destructor, which
        // would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

void logEverythingNowhere()
{
    // The static's initialiser runs the lambda once, so calling this for every input costs little.
    static bool installed = [] {
        setSyslogWriter(dropSyslog);
        CoreLogging::LoggerSettings settings;  // both sinks syslog
        settings.debugLogEnabled = true;
        settings.levelText = "Info";
        // This call completes the root before the logger is constructed, so at exit the logger is
        // destroyed first, while its folder still exists.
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
    // Uninstalls whatever runner is set, so lifetimes of two shells must not overlap.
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

void feedSmbios(std::string_view image)
{
    SmBiosDeinit();
    smbiosImage = image;
    setSmbiosSource(&readSmbiosImage);
}

std::vector<TableDevice> tableDevices()
{
    std::vector<TableDevice> found;
    void* records = nullptr;
    int count = 0;
    if (getSmbiosRecordsByType(9, &records, &count) == 0)
        for (int i = 0; i < count; ++i) {
            const auto& slot = static_cast<DMI_SYSTEM_SLOT*>(records)[i];
            // The upper five bits of devFuncNum are the device, the lower three the function: 0x0a
            // is device 1, function 2.
            found.push_back(
                { pciText(slot.segmentGroupNum, slot.busNum, slot.devFuncNum >> 3, slot.devFuncNum & 7),
                    slot.designation });
        }
    std::free(records);
    // Cleared so that a second lookup that fails without setting the pointer does not lead to the
    // first block being freed twice.
    records = nullptr;
    if (getSmbiosRecordsByType(41, &records, &count) == 0)
        for (int i = 0; i < count; ++i) {
            const auto& device = static_cast<DMI_ONBOARD_DEVICES_EX*>(records)[i];
            found.push_back(
                { pciText(device.segmentGroupNum, device.busNum, device.deviceNum, device.functionNum),
                    device.designation });
        }
    std::free(records);
    return found;
}

void writeFile(const std::string& path, std::string_view text)
{
    // "wb" empties an existing file, so empty text leaves an empty file without any fwrite().
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size())
        std::abort();
    std::fclose(file);
}

}  // namespace tyx::fuzz
