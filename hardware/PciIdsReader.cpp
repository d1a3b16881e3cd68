#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "hardware/PciIdentifiers.h"
#include "hardware/internal/FileAccess.h"
#include "hardware/internal/PciIdsStream.h"

namespace tyx::pci {
namespace {

// A line is read into this many bytes: a longer one arrives in pieces, each
// taken as a line of its own.
constexpr std::size_t lineCapacity = 256;
constexpr std::size_t classNameCapacity = 80;

// Cuts the text of a source into lines as fgets does: at most
// lineCapacity - 1 characters, the line feed kept when it fits.
class LineReader {
public:
    explicit LineReader(const TextSource& source)
        : source(source)
    {
    }

    // False at the end of the text.
    bool next(char (&line)[lineCapacity])
    {
        std::size_t length = 0;
        while (length < lineCapacity - 1) {
            if (position == filled && !refill())
                break;
            char c = chunk[position++];
            line[length++] = c;
            if (c == '\n')
                break;
        }
        line[length] = '\0';
        return length > 0;
    }

private:
    bool refill()
    {
        if (ended)
            return false;
        ssize_t count = source(chunk, sizeof chunk);
        if (count <= 0) {
            ended = true;
            return false;
        }
        position = 0;
        filled
            = static_cast<std::size_t>(count) < sizeof chunk ? static_cast<std::size_t>(count) : sizeof chunk;
        return true;
    }

    const TextSource& source;
    char chunk[4096];
    std::size_t position = 0;
    std::size_t filled = 0;
    bool ended = false;
};

// Only lower-case digits count: pci.ids writes its identifiers that way.
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// One line with its fixed positions. An identifier is the text from its
// first position up to its end position, read as hexadecimal; a line that
// stops before that end holds no identifier. A name is the rest of the line
// from its position; a line that stops there holds none.
class Line {
public:
    Line(const char* text, std::size_t length)
        : text(text)
        , length(length)
    {
    }

    bool identifier(std::size_t from, std::size_t end, unsigned long& value) const
    {
        if (length < end || from >= end)
            return false;
        char field[lineCapacity];
        std::memcpy(field, text + from, end - from);
        field[end - from] = '\0';
        value = std::strtoul(field, nullptr, 16);
        return true;
    }

    const char* name(std::size_t from) const { return length > from ? text + from : nullptr; }

private:
    const char* text;
    std::size_t length;
};

// A malloc'd copy of name (null without one, or when the copy fails).
char* copyName(const char* name)
{
    return name != nullptr ? strdup(name) : nullptr;
}

void replaceName(char*& target, const char* name)
{
    std::free(target);
    target = copyName(name);
}

void setOnce(char*& target, const char* name)
{
    if (target == nullptr)
        target = copyName(name);
}

class Namer {
public:
    void take(const char* text)
    {
        std::size_t length = std::strlen(text);
        Line line(text, length);
        if (text[0] == 'C')
            classLine(line, length);
        else if (inClasses && text[0] == '\t' && isHexDigit(text[1]))
            subclassLine(line);
        else if (inClasses && text[0] == '\t' && text[1] == '\t' && isHexDigit(text[2]))
            progIfLine(line);
        else if (!inClasses && vendorListed && text[0] == '\t' && isHexDigit(text[1]))
            deviceLine(line);
        else if (deviceListed && text[0] == '\t' && text[1] == '\t' && isHexDigit(text[2]))
            subsystemLine(line);
        else if (isHexDigit(text[0]))
            vendorLine(line);
    }

private:
    void classLine(const Line& line, std::size_t length)
    {
        // The class identifier has no end position of its own: it runs to the
        // first character that is not hexadecimal.
        unsigned long id = 0;
        if (!line.identifier(2, length, id))
            return;
        classCode = static_cast<uint32_t>(id) << 16;
        className[0] = '\0';
        if (const char* name = line.name(6)) {
            std::strncpy(className, name, classNameCapacity - 1);
            className[classNameCapacity - 1] = '\0';
        }
        inClasses = true;
    }

    void subclassLine(const Line& line)
    {
        unsigned long id = 0;
        if (!line.identifier(1, 3, id))
            return;
        classCode = (classCode & ~0xFF00u) | ((static_cast<uint32_t>(id) & 0xFFu) << 8);
        const char* name = line.name(5);
        if (name == nullptr)
            return;
        for (class_node* node = class_root; node != nullptr; node = node->next) {
            if ((node->class_code & 0xFFFF00u) != (classCode & 0xFFFF00u))
                continue;
            if (className[0] != '\0')
                replaceName(node->class_name, className);
            replaceName(node->subclass_name, name);
        }
    }

    void progIfLine(const Line& line)
    {
        unsigned long id = 0;
        if (!line.identifier(2, 4, id))
            return;
        classCode = (classCode & ~0xFFu) | (static_cast<uint32_t>(id) & 0xFFu);
        const char* name = line.name(6);
        if (name == nullptr)
            return;
        for (class_node* node = class_root; node != nullptr; node = node->next)
            if (node->class_code == classCode)
                replaceName(node->progif_name, name);
    }

    void deviceLine(const Line& line)
    {
        unsigned long id = 0;
        if (!line.identifier(1, 5, id))
            return;
        device = static_cast<uint16_t>(id);
        device_node* node = device_find(device_root, vendor, device);
        deviceListed = node != nullptr;
        if (node != nullptr)
            setOnce(node->name, line.name(7));
    }

    void subsystemLine(const Line& line)
    {
        unsigned long subvendor = 0;
        unsigned long subdevice = 0;
        if (!line.identifier(2, 6, subvendor) || !line.identifier(7, 11, subdevice))
            return;
        subsystem_node* node = subsystem_find(subsystem_root, vendor, device,
            static_cast<uint16_t>(subvendor), static_cast<uint16_t>(subdevice));
        if (node != nullptr)
            setOnce(node->name, line.name(13));
    }

    void vendorLine(const Line& line)
    {
        unsigned long id = 0;
        if (!line.identifier(0, 4, id))
            return;
        vendor = static_cast<uint16_t>(id);
        vendor_node* node = vendor_find(vendor_root, vendor);
        vendorListed = node != nullptr;
        if (node != nullptr)
            setOnce(node->name, line.name(6));
    }

    uint16_t vendor = 0;
    bool vendorListed = false;
    uint16_t device = 0;
    bool deviceListed = false;
    uint32_t classCode = 0;
    char className[classNameCapacity] = {};
    bool inClasses = false;
};

}  // namespace

void namePciIds(const TextSource& source)
{
    LineReader reader(source);
    Namer namer;
    char line[lineCapacity];
    while (reader.next(line)) {
        std::size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n')
            line[length - 1] = '\0';
        namer.take(line);
    }
}

}  // namespace tyx::pci

void scan_hw_ids()
{
    int fd = -1;
    for (const char* const* path = pci_ids; *path != nullptr && fd < 0; ++path)
        fd = tyx::files::open(*path, O_RDONLY);
    if (fd < 0)
        return;
    tyx::pci::namePciIds([fd](char* buffer, std::size_t size) { return tyx::files::read(fd, buffer, size); });
    tyx::files::close(fd);
}
