// Arbitrary bytes as a vendor's adapter and port attribute records (the
// first 2192 bytes, then the next 632, zero-filled when short): the readers
// must stay inside the records, however the texts are terminated, and
// believe at most 256 ports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "resources/FcAdapterRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HBA_ADAPTERATTRIBUTES adapter {};
    HBA_PORTATTRIBUTES port {};
    size_t first = size < sizeof adapter ? size : sizeof adapter;
    std::memcpy(&adapter, data, first);
    size_t second = size - first < sizeof port ? size - first : sizeof port;
    std::memcpy(&port, data + first, second);

    tyx::fc::AdapterFacts facts = tyx::fc::readAdapterAttributes(adapter);
    if (facts.serialNumber.size() > sizeof adapter.SerialNumber || facts.model.size() > sizeof adapter.Model
        || facts.modelDescription.size() > sizeof adapter.ModelDescription
        || facts.firmwareVersion.size() > sizeof adapter.FirmwareVersion
        || facts.romVersion.size() > sizeof adapter.OptionROMVersion || facts.wwnn.size() != 23
        || facts.ports > tyx::fc::maxPorts)
        std::abort();
    tyx::fc::PortFacts portFacts = tyx::fc::readPortAttributes(port);
    if (portFacts.wwpn.size() != 23)
        std::abort();
    tyx::fc::healthOf(tyx::fc::stateOfPort(static_cast<int>(portFacts.state)));
    tyx::fc::partNumberFor(facts.model);
    return 0;
}
