/*
 * Appends structures to a byte table and works out the entry point only in build(), so the setters
 * may be called before or after the structures. The typed helpers go through structure(), which
 * keeps the count and the largest size that the entry point reports. build() leaves the builder as
 * it was, so more can be added and another image built.
 */
#include "tests/support/SmbiosBuilder.h"

#include <algorithm>
#include <cstring>

namespace tyx::test {
namespace {

constexpr std::size_t kEntryPointSize = 0x1F;
// Any address: the reader takes the table to follow the entry point.
constexpr uint32_t kTableAddress = 0xDEADBEEF;

void putLe16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint8_t checksum(const uint8_t* from, std::size_t size)
{
    uint8_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum = static_cast<uint8_t>(sum + from[i]);
    // The negated sum makes the covered bytes and the checksum add up to 0 modulo 256: bytes
    // adding up to 0x1F0 leave 0xF0 and give 0x10.
    return static_cast<uint8_t>(-sum);
}

}  // namespace

SmbiosBuilder& SmbiosBuilder::entryPointAt(std::size_t offset)
{
    entryPointOffset_ = offset;
    return *this;
}

SmbiosBuilder& SmbiosBuilder::entryPointLength(uint8_t length)
{
    entryPointLength_ = length;
    return *this;
}

SmbiosBuilder& SmbiosBuilder::tableLength(uint16_t length)
{
    tableLengthSet_ = true;
    tableLength_ = length;
    return *this;
}

SmbiosBuilder& SmbiosBuilder::structure(
    uint8_t type, uint16_t handle, const Bytes& formatted, const std::vector<std::string>& strings)
{
    std::size_t begin = table_.size();
    table_.push_back(type);
    // Counts the header and the formatted area but no strings: the 23 bytes of systemInfo() give
    // 27, 0x1B. It fits one byte up to 251 formatted bytes.
    table_.push_back(static_cast<uint8_t>(4 + formatted.size()));
    table_.push_back(static_cast<uint8_t>(handle));
    table_.push_back(static_cast<uint8_t>(handle >> 8));
    table_.insert(table_.end(), formatted.begin(), formatted.end());
    for (const std::string& text : strings) {
        table_.insert(table_.end(), text.begin(), text.end());
        table_.push_back(0);
    }
    // With strings, the last one's own NUL and the one below close the structure; without any,
    // this supplies the first of the two.
    if (strings.empty())
        table_.push_back(0);
    table_.push_back(0);
    ++structureCount_;
    // Measured over header, formatted area, strings and closing NULs, so endOfTable() counts as 4
    // + 2 = 6 bytes.
    largestStructure_ = std::max<uint16_t>(largestStructure_, static_cast<uint16_t>(table_.size() - begin));
    return *this;
}

SmbiosBuilder& SmbiosBuilder::raw(const Bytes& bytes)
{
    // Leaves the structure count and the largest size alone; only the default table length takes
    // these bytes in.
    table_.insert(table_.end(), bytes.begin(), bytes.end());
    return *this;
}

SmbiosBuilder& SmbiosBuilder::systemInfo(uint16_t handle, const std::string& family)
{
    // The leading 1 to 4 and the final 5 and 6 are string numbers. The first three UUID fields are
    // stored low byte first, so 33 22 11 00 reads as 00112233.
    return structure(1, handle,
        { 0x01, 0x02, 0x03, 0x04, 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB,
            0xCC, 0xDD, 0xEE, 0xFF, 0x06, 0x05, 0x06 },
        { "Mkr", "Prod", "Ver", "SN1", "SKU1", family });
}

SmbiosBuilder& SmbiosBuilder::slot(
    uint16_t handle, const std::string& designation, uint16_t segment, uint8_t bus, uint8_t devFunc)
{
    // The handle also serves as the slot ID, low byte first like the segment.
    return structure(9, handle,
        { 0x01, 0xB6, 0x0D, 0x04, 0x04, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), 0x04,
            0x01, static_cast<uint8_t>(segment), static_cast<uint8_t>(segment >> 8), bus, devFunc },
        { designation });
}

SmbiosBuilder& SmbiosBuilder::onboardDevice(uint16_t handle, const std::string& designation, uint8_t typeByte,
    uint16_t segment, uint8_t bus, uint8_t devFunc)
{
    return structure(41, handle,
        { 0x01, typeByte, 0x01, static_cast<uint8_t>(segment), static_cast<uint8_t>(segment >> 8), bus,
            devFunc },
        { designation });
}

SmbiosBuilder& SmbiosBuilder::endOfTable(uint16_t handle)
{
    return structure(127, handle, {});
}

SmbiosBuilder::Bytes SmbiosBuilder::build() const
{
    // A length over 0x1F leaves zero bytes before the table, while a shorter one still reserves 31
    // bytes, because the fields below reach offset 0x1E.
    std::size_t entryPointSpan = std::max<std::size_t>(entryPointLength_, kEntryPointSize);
    Bytes image(entryPointOffset_ + entryPointSpan, 0);
    uint8_t* ep = image.data() + entryPointOffset_;
    std::memcpy(ep, "_SM_", 4);
    ep[0x05] = entryPointLength_;
    ep[0x06] = 2;  // version 2.8
    ep[0x07] = 8;
    putLe16(ep + 0x08, largestStructure_);
    std::memcpy(ep + 0x10, "_DMI_", 5);
    putLe16(ep + 0x16, tableLengthSet_ ? tableLength_ : static_cast<uint16_t>(table_.size()));
    for (int i = 0; i < 4; ++i)
        ep[0x18 + i] = static_cast<uint8_t>(kTableAddress >> (8 * i));
    putLe16(ep + 0x1C, structureCount_);
    ep[0x1E] = 0x28;
    // The inner checksum comes first, since the outer one covers it. Both checksum bytes are still
    // zero while their own range is summed.
    ep[0x15] = checksum(ep + 0x10, 0x0F);
    ep[0x04] = checksum(ep, kEntryPointSize);
    image.insert(image.end(), table_.begin(), table_.end());
    return image;
}

}  // namespace tyx::test
