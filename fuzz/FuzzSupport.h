#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CommandRunner.h"

// What several fuzz targets need around the code they feed.
namespace tyx::fuzz {

// Installs, on the first call, a logger that formats every line (debug
// lines included) and hands it to a syslog writer that drops it: the log
// paths run as in the daemon, and the machine's syslog stays quiet.
void logEverythingNowhere();

// A directory of this process (removed at exit; in /dev/shm where it can
// be), made the install root on the first call, with its "vital" and "tmp"
// folders.
const std::string& installRoot();

// The shell while it lives: every read() prints output with exit status 0;
// run() gives what onRun makes of the command (0 when unset).
class FuzzShell : public CommandRunner {
public:
    FuzzShell();
    ~FuzzShell() override;
    FuzzShell(const FuzzShell&) = delete;
    FuzzShell& operator=(const FuzzShell&) = delete;

    CommandOutput read(const std::string& command) override;
    int run(const std::string& command) override;

    std::string output;
    std::function<int(const std::string& command)> onRun;
};

// Makes image what the SMBIOS device gives from now on (the bytes must
// outlive its use) and drops any table loaded before.
void feedSmbios(std::string_view image);

// A slot (type 9) or onboard device (type 41) of the loaded SMBIOS table:
// its PCI address text, as the GeoID map keys it, and its designation.
struct TableDevice {
    std::string pci;
    std::string designation;
};
// Every slot, then every onboard device, of the loaded table.
std::vector<TableDevice> tableDevices();

// Writes text to path whole; aborts when it cannot.
void writeFile(const std::string& path, std::string_view text);

// The input as text.
inline std::string_view textOf(const uint8_t* data, std::size_t size)
{
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace tyx::fuzz
