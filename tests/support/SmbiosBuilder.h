#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tyx::test {

// Builds SMBIOS images as the SMBIOS device gives them: zero bytes up to the
// "_SM_" entry point, the entry point, then the structure table directly
// after it. Plain library (no test framework): tests, fuzz seeds and the
// simulated host use it alike.
class SmbiosBuilder {
public:
    using Bytes = std::vector<uint8_t>;

    // Where the entry point starts (0 by default).
    SmbiosBuilder& entryPointAt(std::size_t offset);
    // The entry point's length byte (0x1F by default). The table starts that
    // many bytes after the entry point; a value under 0x1F is written as it
    // stands but the table is still placed after the full entry point.
    SmbiosBuilder& entryPointLength(uint8_t length);
    // Overrides the entry point's table-length field (the table's size by default).
    SmbiosBuilder& tableLength(uint16_t length);

    // One structure: its formatted area is the 4-byte header (type, length,
    // handle) followed by `formatted`; then the string set, or the two
    // closing NULs when there are no strings. Strings may hold any byte but NUL.
    SmbiosBuilder& structure(
        uint8_t type, uint16_t handle, const Bytes& formatted, const std::vector<std::string>& strings = {});
    // Bytes appended to the table as they stand, for hostile structures.
    SmbiosBuilder& raw(const Bytes& bytes);

    // A type 1 structure of formatted length 0x1B: strings "Mkr", "Prod",
    // "Ver", "SN1", "SKU1" and the family, UUID 00112233-4455-6677-8899-aabbccddeeff.
    SmbiosBuilder& systemInfo(uint16_t handle, const std::string& family);
    // A type 9 structure of formatted length 0x11 (a PCIe x16 slot in use)
    // whose designation is string 1.
    SmbiosBuilder& slot(
        uint16_t handle, const std::string& designation, uint16_t segment, uint8_t bus, uint8_t devFunc);
    // A type 41 structure of formatted length 0x0B whose reference
    // designation is string 1; typeByte carries the device-enabled bit.
    SmbiosBuilder& onboardDevice(uint16_t handle, const std::string& designation, uint8_t typeByte,
        uint16_t segment, uint8_t bus, uint8_t devFunc);
    // The end-of-table structure (type 127).
    SmbiosBuilder& endOfTable(uint16_t handle);

    // The whole image.
    Bytes build() const;

private:
    std::size_t entryPointOffset_ = 0;
    uint8_t entryPointLength_ = 0x1F;
    bool tableLengthSet_ = false;
    uint16_t tableLength_ = 0;
    uint16_t structureCount_ = 0;
    uint16_t largestStructure_ = 0;
    Bytes table_;
};

}  // namespace tyx::test
