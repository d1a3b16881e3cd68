/*
 * Loads a sysfs entry while its object is constructed: the base class takes an lstat record, an
 * attribute also reads its text, and a link its target. The getters then return copies of the
 * stored members and touch no file, so they show the state at load time. Copying or assigning the
 * base class runs lstat again on the copied path. All file calls go through tyx::files, so a test
 * root applies here too.
 */
#include <fcntl.h>

#include <cstring>

#include "hardware/SysFs.h"
#include "hardware/internal/FileAccess.h"

namespace {

constexpr std::size_t attributeReadLimit = 4096;
// readlink cuts a longer target to this size without an error: of 300 bytes the first 254 are
// stored.
constexpr std::size_t linkTargetLimit = 254;

}  // namespace

SysFsElement::SysFsElement()
    : statData {}
{
}

SysFsElement::SysFsElement(const std::string& name, const std::string& path)
    : name(name)
    , path(path)
    , statData {}
{
    loadStatData(path);
}

SysFsElement::SysFsElement(const SysFsElement& other)
    : name(other.name)
    , path(other.path)
    , statData {}
{
    loadStatData(path);
}

SysFsElement& SysFsElement::operator=(const SysFsElement& other)
{
    if (this != &other) {
        name = other.name;
        path = other.path;
        loadStatData(path);
    }
    return *this;
}

SysFsElement::~SysFsElement() = default;

std::string SysFsElement::getName() const
{
    return name;
}

std::string SysFsElement::getPath() const
{
    return path;
}

std::string SysFsElement::getValueSeparator() const
{
    return "";
}

std::string SysFsElement::getValue() const
{
    return "";
}

bool SysFsElement::loadStatData(const std::string& path)
{
    if (tyx::files::lstat(path.c_str(), &statData) == 0)
        return true;
    // Without this reset, assigning an element whose path is gone would keep the former entry's
    // mode. The zero record makes getPermissions return "[----------]".
    statData = {};
    return false;
}

struct stat SysFsElement::getStat() const
{
    return statData;
}

std::string SysFsElement::getPermissions() const
{
    mode_t mode = statData.st_mode;
    std::string text = "[";
    text += S_ISDIR(mode) ? 'd' : S_ISLNK(mode) ? 'l' : '-';
    // Must stay in the order read, write, execute for owner, group and others, since i % 3 picks
    // the letter. A directory of mode 0755 gives "[drwxr-xr-x]".
    const mode_t bits[] = { S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH };
    const char letters[] = "rwx";
    for (int i = 0; i < 9; ++i)
        text += (mode & bits[i]) != 0 ? letters[i % 3] : '-';
    return text + "]";
}

SysFsAttrib::SysFsAttrib(const std::string& name, const std::string& path)
    : SysFsElement(name, path)
{
    // readData uses the path member, which the base constructor has set by now.
    value = readData();
}

std::string SysFsAttrib::getValueSeparator() const
{
    return " = ";
}

std::string SysFsAttrib::getValue() const
{
    return value;
}

std::string SysFsAttrib::readData()
{
    // Debug files can block or take long to produce; they are never read.
    if (path.find("/kernel/debug") != std::string::npos)
        return "";
    char buffer[attributeReadLimit] = {};
    ssize_t got = 0;
    // A failed open leaves got at 0, so an unreadable attribute ends up with an empty value, the
    // same as an empty file.
    int fd = tyx::files::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
        got = tyx::files::read(fd, buffer, sizeof buffer);
        tyx::files::close(fd);
    }
    // A full read has no terminator: the text ends at the bytes read.
    std::size_t length = got > 0 ? strnlen(buffer, static_cast<std::size_t>(got)) : 0;
    return _makePretty(std::string(buffer, length));
}

// Turns each line feed into a space, folds a run of spaces into one and drops the final space or
// line feed: "a  b\n" becomes "a b". Just a following space suppresses the current one, so
// "a\n\nb" gets two spaces.
std::string SysFsAttrib::_makePretty(const std::string& raw)
{
    std::string pretty;
    pretty.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != ' ' && c != '\n') {
            pretty += c;
            continue;
        }
        bool last = i + 1 == raw.size();
        if (!last && raw[i + 1] != ' ')
            pretty += ' ';
    }
    return pretty;
}

SysFsDirectory::SysFsDirectory(const std::string& name, const std::string& path)
    : SysFsElement(name, path)
{
}

SysFsLink::SysFsLink(const std::string& name, const std::string& path)
    : SysFsElement(name, path)
{
    char buffer[linkTargetLimit];
    // readlink writes no terminator, so exactly got bytes are taken. On failure target stays
    // empty.
    ssize_t got = tyx::files::readlink(path.c_str(), buffer, sizeof buffer);
    if (got > 0)
        target.assign(buffer, static_cast<std::size_t>(got));
}

std::string SysFsLink::getValueSeparator() const
{
    return " -> ";
}

std::string SysFsLink::getValue() const
{
    return target;
}
