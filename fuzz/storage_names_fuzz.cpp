// Arbitrary text as a SCSI host's link target, a port path or a
// scsi_generic entry name, and arbitrary IDENTIFY DEVICE data: the numbers
// taken must fit, the PCI location must come from inside the text, a node
// name must be one that "/dev/" + name can only turn into a node, and the
// IDENTIFY strings must stay within their words, trimmed.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/internal/DiskIdentification.h"
#include "storage/internal/ScsiSysfs.h"

namespace {

bool trimmed(const std::string& text, size_t limit)
{
    return text.size() <= limit && (text.empty() || !std::isspace(static_cast<unsigned char>(text.back())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string raw(reinterpret_cast<const char*>(data), size);
    std::string text(raw.c_str());

    for (const char* marker : { "/ata", "/host" })
        if (tyx::storage::numberAfter(text, marker) < -1)
            std::abort();

    std::string location = tyx::storage::lastPciAddress(text);
    if (location.size() > 12 || (!location.empty() && text.find("/" + location) == std::string::npos))
        std::abort();

    std::string node = tyx::storage::scsiGenericName(text);
    if (!node.empty()) {
        if (node.size() < 3 || node.compare(0, 2, "sg") != 0)
            std::abort();
        for (size_t i = 2; i < node.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(node[i])))
                std::abort();
    }

    unsigned char identify[512] = {};
    std::memcpy(identify, data, size < sizeof identify ? size : sizeof identify);
    AtaIdentity identity = parseAtaIdentity(identify);
    if (!trimmed(identity.serial, 20) || !trimmed(identity.firmware, 8) || !trimmed(identity.model, 40)
        || !trimmed(identity.modelKey, 40) || identity.modelKey.find(identity.model) == std::string::npos)
        std::abort();
    if (identity.rotation > 0xFFFF || identity.capabilities > 0xFFFF || identity.majorRevision > 0xFFFF)
        std::abort();
    return 0;
}
