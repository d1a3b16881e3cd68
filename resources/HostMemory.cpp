// The host's memory figures from one esxtop batch sample.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "core/CommandRunner.h"
#include "core/Log.h"
#include "core/platformCheck.h"
#include "core/tyxUtils.h"
#include "resources/EsxtopMemory.h"
#include "resources/HostResourceManager.h"
#include "resources/internal/HostMemorySeam.h"

namespace {

constexpr const char* moduleTag = "HOST_RM";
constexpr long mbPerGiB = 1024;

// Set by the first failed esxtop run and not cleared by a later success, so a host where the
// command keeps failing logs the error once per process.
constinit std::atomic<bool> getTotalPhysicalMemoryFailureLogged { false };

}  // namespace

namespace tyx {

void resetHostMemoryFailureLoggedForTest()
{
    getTotalPhysicalMemoryFailureLogged = false;
}

}  // namespace tyx

// Runs esxtop once through a scratch file and returns the total first and the free memory second,
// an order populateHostInfo relies on by index. An empty vector means that no sample could be had.
std::vector<double> HostResourceManager::getTotalPhysicalMemory()
{
    const std::string installDirectory = platformCheck::getDirectoryPath();
    const std::string hostMemFile = installDirectory + "/tmp/tyx-mem.txt";
    const std::string esxtopconf = installDirectory + "/data/esxtopconf";
    // esxtop appends: output left behind by a run that ended early would be
    // read ahead of this sample.
    unlink(hostMemFile.c_str());
    // The scratch file is filled by the shell's redirection, so the command has to go through a
    // shell.
    int status = tyx::commandRunner().run("esxtop -c " + esxtopconf + " -b -n 1 >> " + hostMemFile);
    if (status != 0) {
        // Copied at once, since the logging calls below may change errno.
        int error = errno;
        if (!getTotalPhysicalMemoryFailureLogged.exchange(true))
            TYX_LOG_ERROR(moduleTag, "Error occurred in fetching physical memory information : %s",
                tyxUtils().getErrorDescription(error).c_str());
        unlink(hostMemFile.c_str());
        return {};
    }
    std::string text;
    {
        // The inner scope closes the stream before the file is removed.
        std::ifstream in(hostMemFile);
        // Unlike a failed command, this is logged each time it happens.
        if (!in.is_open()) {
            TYX_LOG_ERROR(moduleTag, "Unable to fetch physical memory information.");
            return {};
        }
        std::ostringstream content;
        content << in.rdbuf();
        text = content.str();
    }
    unlink(hostMemFile.c_str());
    tyx::EsxtopMemory memory = tyx::parseEsxtopMemory(text);
    return { static_cast<double>(memory.totalMB / mbPerGiB), static_cast<double>(memory.freeMB / mbPerGiB) };
}
