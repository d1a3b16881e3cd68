/*
 * Stateless helpers that pull names, numbers and addresses out of sysfs links and attributes for
 * SCSI devices. Failure comes back as a value the caller must check: false with an error code, -1,
 * an empty string or null. scsiGenericNode passes what it finds through scsiGenericName, so both
 * accept the same names.
 */
#include "storage/internal/ScsiSysfs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/Log.h"
#include "hardware/ScsiTransport.h"
#include "hardware/SysfsReaders.h"
#include "hardware/internal/FileAccess.h"
#include "storage/tyxStorageText.h"

namespace tyx::storage {

bool readLinkTarget(const char* path, std::string& target, int& error)
{
    char buffer[files::pathCapacity];
    ssize_t length = files::readlink(path, buffer, sizeof buffer);
    if (length < 0) {
        error = errno;
        return false;
    }
    // readlink cuts a long target without reporting an error, so a full buffer counts as
    // truncated.
    if (static_cast<size_t>(length) >= sizeof buffer) {
        error = ENAMETOOLONG;
        return false;
    }
    target.assign(buffer, static_cast<size_t>(length));
    return true;
}

int numberAfter(const std::string& text, const char* marker)
{
    size_t at = text.find(marker);
    if (at == std::string::npos)
        return -1;
    const char* digits = text.c_str() + at + std::strlen(marker);
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return -1;
    // strtol signals overflow through errno, which must be cleared first. With marker "host",
    // "host12/x" gives 12 and "hostx" gives -1.
    errno = 0;
    char* end = nullptr;
    long number = std::strtol(digits, &end, 10);
    if (errno == ERANGE || number > INT_MAX)
        return -1;
    return static_cast<int>(number);
}

std::string scsiGenericNode(const char* device)
{
    char* found = get_ScsiGeneric(device);
    if (found == nullptr)
        return {};
    std::string name(found);
    // The found string is owned here and freed once copied.
    std::free(found);
    return scsiGenericName(std::move(name));
}

std::string scsiGenericName(std::string name)
{
    constexpr const char* olderPrefix = "scsi_generic:";
    if (name.rfind(olderPrefix, 0) == 0)
        name.erase(0, std::strlen(olderPrefix));
    // "sg3" and "scsi_generic:sg3" give "sg3"; "sg" and "sg3a" give an empty string.
    bool valid = name.size() > 2 && name.compare(0, 2, "sg") == 0;
    for (size_t i = 2; valid && i < name.size(); ++i)
        valid = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    return valid ? name : std::string();
}

std::string lastPciAddress(const std::string& target)
{
    constexpr size_t pciLocationLength = 12;
    std::string location;
    const char* text = target.c_str();
    // Searching on past each match makes the last one win: "/0000:00:1c.0/0000:03:00.0" gives
    // "0000:03:00.0".
    while (const char* slash = strstr_pcilocation(text)) {
        location.assign(slash + 1, std::min(pciLocationLength, std::strlen(slash + 1)));
        text = slash + 1;
    }
    return location;
}

char* readPortAttribute(const std::string& port, const char* suffix, const char* moduleTag)
{
    char path[files::pathCapacity];
    if (!files::formatPath(path, "%s%s", port.c_str(), suffix)) {
        TYX_LOG_DEBUG(moduleTag, "Skipping %s: path too long.", port.c_str());
        return nullptr;
    }
    return get_sysfs_str(path);
}

}  // namespace tyx::storage
