#include "raid/MdadmPlatformReport.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/CommandRunner.h"
#include "core/Log.h"
#include "hardware/internal/FileAccess.h"
#include "raid/internal/LewisburgSeam.h"

namespace {

constexpr const char* moduleTag = "STOR_LB";
constexpr const char* toolPaths[] = { "/usr/sbin/mdadm", "/sbin/mdadm" };
constexpr const char* grepPath = "/usr/bin/grep";
constexpr const char* versionMarker = "Version : ";
constexpr const char* controllerMarker = "Controller : ";
constexpr size_t commandCapacity = 256;

// The rest of line after the first marker in it, or null.
char* restAfter(char* line, const char* marker)
{
    char* found = std::strstr(line, marker);
    return found == nullptr ? nullptr : found + std::strlen(marker);
}

// Kept for the life of the process: lookups return pointers into parseCopy.
struct MdadmReport {
    std::string output;
    bool parsed = false;
    std::string parseCopy;
    tyx::mdadm::PlatformTable table;
};

MdadmReport& report()
{
    static MdadmReport state;
    return state;
}

// Runs the report through the shell into the table. False when the tool is
// there but its command could not be started (the next lookup tries again).
bool readReport(MdadmReport& state)
{
    const char* tool = nullptr;
    for (const char* path : toolPaths)
        if (tyx::files::access(path, R_OK | X_OK) == 0) {
            tool = path;
            break;
        }
    if (tool == nullptr) {
        TYX_LOG_DEBUG(moduleTag, "Unable to find mdadm at standard locations.");
        state.parsed = true;
        return true;
    }
    char command[commandCapacity];
    int length = std::snprintf(command, sizeof command, "%s --detail-platform | %s -e \"%s\" -e \"%s\"", tool,
        grepPath, versionMarker, controllerMarker);
    // Built from fixed texts only; a cut command would be another command.
    if (length < 0 || static_cast<size_t>(length) >= sizeof command)
        return false;
    tyx::CommandOutput out = tyx::commandRunner().read(command);
    if (!out.started) {
        int error = errno;
        TYX_LOG_ERROR(moduleTag, "popen(%s) failed: %d", command, error);
        return false;
    }
    // Its exit status tells nothing the lines do not.
    state.output += out.text;
    TYX_LOG_DEBUG(moduleTag, "mdadm output:\n%s\n", state.output.c_str());
    state.parseCopy = state.output.c_str();
    state.table = tyx::mdadm::fillPlatformTable(state.parseCopy.data());
    state.parsed = true;
    return true;
}

}  // namespace

namespace tyx::mdadm {

PlatformTable fillPlatformTable(char* text)
{
    PlatformTable table;
    const char* pending = nullptr;
    for (char* line = text; *line != '\0' && table.count < maxPlatformRows;) {
        char* end = std::strchr(line, '\n');
        if (end != nullptr)
            *end = '\0';
        if (pending == nullptr) {
            pending = restAfter(line, versionMarker);
        } else if (const char* controller = restAfter(line, controllerMarker)) {
            table.rows[table.count++] = PlatformRow { controller, pending };
            pending = nullptr;
        }
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return table;
}

const char* lookupPlatformVersion(const PlatformTable& table, const std::string& pciLocation)
{
    for (uint64_t i = 0; i < table.count; ++i)
        if (std::strstr(table.rows[i].controller, pciLocation.c_str()) != nullptr)
            return table.rows[i].version;
    return nullptr;
}

}  // namespace tyx::mdadm

namespace tyx {

void resetLewisburgMdadmForTest()
{
    report() = MdadmReport {};
}

}  // namespace tyx

const char* getFirmwareVersionFromMdadm(std::string pciLocation)
{
    MdadmReport& state = report();
    if (!state.parsed && !readReport(state))
        return nullptr;
    return tyx::mdadm::lookupPlatformVersion(state.table, pciLocation);
}
