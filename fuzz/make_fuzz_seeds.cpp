// make-fuzz-seeds DIR: writes the seeds that are built rather than kept as
// files into DIR/<target>/: SMBIOS images up to the full 64 KiB the reader
// takes (libFuzzer grows inputs too slowly to get there by itself), the
// physical-location inputs, IPMI driver replies and an ipmi-bmc-extern
// stream with a frame over its 512-byte limit.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/rmc/ExternBmcCodec.h"
#include "tests/support/SmbiosBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tyx::test::SmbiosBuilder;

constexpr std::size_t smbiosReadSize = 65536;

bool failed = false;

void write(const std::filesystem::path& file, const Bytes& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::perror(file.c_str());
        failed = true;
    }
}

SmbiosBuilder brinImage()
{
    return SmbiosBuilder()
        .entryPointAt(16)
        .systemInfo(0x0100, "7311PID05050001")
        .slot(0x0901, "PCIe Slot 1 r001u01p1i01", 0, 0x5d, 0x00)
        .slot(0x0902, "NIC r001u01p1i02", 0, 0x5f, 0x00)
        .slot(0x0903, "Riser slot", 0, 0x63, 0x00)
        .slot(0x0904, "r238u01p1i01", 0, 0x71, 0x00)
        .onboardDevice(0x2901, "Embedded LAN r001u01p0i00", 0x85, 0, 0x3b, 0x01)
        .endOfTable(0x7F00);
}

SmbiosBuilder olvoImage()
{
    return SmbiosBuilder()
        .systemInfo(0x0100, "7311PID06050101")
        .slot(0x0901, "Slot3 r001i01s03", 0, 0x5d, 0x00)
        .slot(0x0902, "Riser r001u01p1i01", 0, 0x63, 0x00)
        .onboardDevice(0x2901, "LAN r001i02s00", 0x85, 0, 0x3b, 0x01)
        .endOfTable(0x7F00);
}

enum class Fill {
    Slots,        // as many slots as fit, each with a GeoID
    LargeRecord,  // one vendor record of long strings, then a few slots
};

// A table that fills the whole read size; with a table length claiming more
// than there is when overlong is set. Every slot costs the GeoID code a
// regular expression, so the LargeRecord fill keeps the targets behind it fast.
Bytes fullSizeImage(Fill fill, bool overlong)
{
    SmbiosBuilder builder;
    builder.systemInfo(0x0100, "7311PID05050001");
    std::size_t tableSize = 0x1B + 2 + 40;
    uint16_t handle = 0x0200;
    constexpr std::size_t slotSize
        = 0x11 + 26;  // formatted area, a 25-character designation and its NUL, the end NUL
    if (fill == Fill::LargeRecord) {
        constexpr std::size_t stringSize = 250;
        const std::size_t room = smbiosReadSize - 0x1F - tableSize - 8 * slotSize - 16 - 4 - 60 - 1;
        std::vector<std::string> strings(room / (stringSize + 1), std::string(stringSize, 'v'));
        builder.structure(0xC8, handle++, Bytes(60, 0x11), strings);
        tableSize += 4 + 60 + strings.size() * (stringSize + 1) + 1;
    }
    for (unsigned i = 0; tableSize + slotSize + 16 < smbiosReadSize - 0x1F; ++i, tableSize += slotSize) {
        char designation[32];
        std::snprintf(
            designation, sizeof designation, "PCIe Slot %03u r%03uu01p1i%02u", i % 1000, i % 1000, i % 100);
        builder.slot(handle++, designation, static_cast<uint16_t>(i >> 13), static_cast<uint8_t>(i >> 5),
            static_cast<uint8_t>((i & 31) << 3));
    }
    builder.endOfTable(handle);
    if (overlong)
        builder.tableLength(0xFFFF);
    Bytes image = builder.build();
    image.resize(smbiosReadSize, 0);
    return image;
}

// The physical-location input: provider, bay, box, a PCI address line, the image.
Bytes physLocInput(uint8_t provider, int8_t bay, int8_t box, const std::string& pci, const Bytes& image)
{
    Bytes input { provider, static_cast<uint8_t>(bay), static_cast<uint8_t>(box) };
    input.insert(input.end(), pci.begin(), pci.end());
    input.push_back('\n');
    input.insert(input.end(), image.begin(), image.end());
    return input;
}

// One driver reply: reported length, count, completion code and data.
void reply(Bytes& input, uint8_t completionCode, const Bytes& data, int reportedLength = -1)
{
    unsigned length = reportedLength >= 0 ? static_cast<unsigned>(reportedLength) : 1 + data.size();
    input.push_back(static_cast<uint8_t>(length));
    input.push_back(static_cast<uint8_t>(length >> 8));
    input.push_back(static_cast<uint8_t>(1 + data.size()));
    input.push_back(completionCode);
    input.insert(input.end(), data.begin(), data.end());
}

// Replies for every request of the IPMI receive target, the transfer of
// packets packets answered with transferReplies.
Bytes ipmiReplies(const std::vector<Bytes>& transferReplies)
{
    Bytes input;
    for (const Bytes& packet : transferReplies)
        reply(input, 0x00, packet);
    const std::string text = "WriteInventory";
    Bytes doorbell(text.begin(), text.end());
    doorbell.push_back(0);
    reply(input, 0x00, doorbell);                 // doorbell poll
    reply(input, 0x00, doorbell);                 // generic kind 1
    reply(input, 0x00, { 1, 0, 0, 0 });           // generic kind 2
    reply(input, 0x00, Bytes(15, 0x20));          // Get Device ID
    reply(input, 0x00, { 1, 0x40, 0x40, 5, 1 });  // capabilities
    reply(input, 0x00, { 1 }, 300);               // partition, with a length beyond any buffer
    return input;
}

// The 300-byte payload of the target goes in six packets.
std::vector<Bytes> deliveredTransfer()
{
    std::vector<Bytes> packets;
    for (uint8_t k = 1; k <= 6; ++k)
        packets.push_back({ static_cast<uint8_t>(k < 6 ? 1 : 0), 0x12, static_cast<uint8_t>(0x34 + k), 0 });
    return packets;
}

Bytes externStream()
{
    Bytes stream { 0x0F };  // pieces of 16 bytes
    const uint8_t hello[] = { 0xFF, 0x01 };
    Bytes frame = tyx::sim::encodeExternFrame(hello, true);
    stream.insert(stream.end(), frame.begin(), frame.end());
    Bytes tooLong(600, 0x42);
    frame = tyx::sim::encodeExternFrame(tooLong, false);
    stream.insert(stream.end(), frame.begin(), frame.end());
    // Get Device ID after it: msgid, netfn 6 << 2, cmd 1, checksum.
    Bytes request { 0x05, 0x18, 0x01 };
    request.push_back(static_cast<uint8_t>(0x100 - (0x05 + 0x18 + 0x01)));
    frame = tyx::sim::encodeExternFrame(request, false);
    stream.insert(stream.end(), frame.begin(), frame.end());
    return stream;
}

// A 60-byte RMC CLI packet whose data holds every byte that needs escaping.
Bytes externEscapes()
{
    Bytes body { 0x07, 0x3A << 2, 0x80 };
    for (int i = 0; i < 60; ++i)
        body.push_back(i % 3 == 0 ? 0xA0 : i % 3 == 1 ? 0xA1 : 0xAA);
    unsigned sum = 0;
    for (uint8_t b : body)
        sum += b;
    body.push_back(static_cast<uint8_t>(0x100 - sum % 0x100));
    Bytes stream { 0x03 };
    Bytes frame = tyx::sim::encodeExternFrame(body, false);
    stream.insert(stream.end(), frame.begin(), frame.end());
    return stream;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const Bytes brin = brinImage().build();
    const Bytes olvo = olvoImage().build();
    const Bytes full = fullSizeImage(Fill::LargeRecord, false);
    for (const char* target : { "smbios", "geoid" }) {
        write(out / target / "brin.img", brin);
        write(out / target / "olvo.img", olvo);
        write(out / target / "full-size.img", full);
        write(out / target / "full-size-overlong.img", fullSizeImage(Fill::LargeRecord, true));
    }
    write(out / "smbios" / "full-size-slots.img", fullSizeImage(Fill::Slots, false));
    write(out / "physloc" / "brin", physLocInput(0, 3, 1, "0000:5d:00.0", brin));
    write(out / "physloc" / "brin-embedded-nic", physLocInput(0, 11, 3, "0000:3b:00.1", brin));
    write(out / "physloc" / "olvo", physLocInput(1, 2, 0, "0000:5d:00.0", olvo));
    write(out / "physloc" / "full-size", physLocInput(0, 1, 2, "0000:00:01.0", full));

    write(out / "ipmi_receive" / "delivered", ipmiReplies(deliveredTransfer()));
    write(out / "ipmi_receive" / "refused", ipmiReplies({ { 1, 0x12, 0x35, 0 }, { 3, 0x12, 0x36, 0x21 } }));
    write(out / "ipmi_extern" / "overlong-frame", externStream());
    write(out / "ipmi_extern" / "escapes", externEscapes());
    return failed ? 1 : 0;
}
