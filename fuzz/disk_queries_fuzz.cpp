// Runs one disk query (chosen by the first byte) against a device whose
// replies come from the rest of the input, or one of the exported reply
// parsers on a copy sized as its producer makes it. Each reply record:
//   flags (bit 0 the ioctl fails, bit 1 resid given), info, status,
//   host_status, driver_status, resid (i16, little endian), sb_len_wr, sense
//   length (at most 32) and sense bytes, data length (u16, little endian)
//   and data bytes.
// Missing bytes read as zero. Every query must return one of its codes and
// keep within its buffers; every text it returns must be terminated.
#include <scsi/sg.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Logger.h"
#include "core/internal/LoggerSeam.h"
#include "core/internal/SyslogSeam.h"
#include "hardware/DiskHealth.h"
#include "hardware/DiskIdentity.h"
#include "hardware/internal/DeviceIoSeam.h"

namespace {

// A cursor over the fuzzer's bytes, which it does not own. The entry point, the replayed device
// and the parser run take it by reference, so a byte read by one is gone for the others.
class Input {
public:
    Input(const uint8_t* data, std::size_t size)
        : at(data)
        , end(data + size)
    {
    }
    uint8_t byte() { return at < end ? *at++ : 0; }
    unsigned u16() { return byte() | static_cast<unsigned>(byte()) << 8; }
    // Copies what is left when fewer bytes remain than wanted and returns that count: wanting 10
    // with 4 left gives 4. The rest of the output stays as it was, so callers must use the count
    // or clear the buffer first.
    std::size_t bytes(uint8_t* out, std::size_t wanted)
    {
        std::size_t n
            = wanted < static_cast<std::size_t>(end - at) ? wanted : static_cast<std::size_t>(end - at);
        // An empty input may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (n > 0)
            std::memcpy(out, at, n);
        at += n;
        return n;
    }
    std::size_t left() const { return static_cast<std::size_t>(end - at); }

private:
    const uint8_t* at;
    const uint8_t* end;
};

// Plays the device for the query under test. Each ioctl uses up one record, so a query that sends
// several commands meets a different reply for each.
class ReplayedDisk final : public tyx::DeviceIo {
public:
    explicit ReplayedDisk(Input& input)
        : input(input)
    {
    }
    int open(const char*, int) override { return 3; }
    int close(int) override { return 0; }
    int ioctl(int, unsigned long request, void* argument) override
    {
        if (request != SG_IO)
            std::abort();
        auto& header = *static_cast<sg_io_hdr_t*>(argument);
        // Besides checking the query's request, this guards the copies below: up to 32 sense bytes
        // are written to the sense buffer without a further check.
        if (header.mx_sb_len != 32 || header.dxfer_direction != SG_DXFER_FROM_DEV || header.dxfer_len > 4096)
            std::abort();
        uint8_t flags = input.byte();
        header.info = input.byte();
        header.status = input.byte();
        header.masked_status = header.status >> 1;
        header.host_status = input.byte();
        header.driver_status = input.byte();
        int resid = static_cast<int16_t>(input.u16());
        header.sb_len_wr = input.byte();
        // Tested only after the fixed fields are read, so a failing record is 8 bytes long,
        // without sense or data, and the next record starts right behind it.
        if (flags & 0x01) {
            errno = EIO;
            return -1;
        }
        // The remainder gives 0 to 32, the size of the sense buffer. The sense length reported in
        // sb_len_wr is a separate input byte, so it may disagree with what is copied here.
        input.bytes(static_cast<uint8_t*>(header.sbp), input.byte() % 33);
        std::size_t dataLength = input.u16();
        // Keeps the copy inside the caller's buffer. Bytes cut off stay in the input and begin the
        // next record: 600 announced for a 512-byte transfer leaves 88.
        if (dataLength > header.dxfer_len)
            dataLength = header.dxfer_len;
        dataLength = input.bytes(static_cast<uint8_t*>(header.dxferp), dataLength);
        // Without bit 1 the residue matches the copy: 100 bytes into a 512-byte transfer give 412.
        // With it the value is arbitrary and may be negative or larger than the transfer.
        header.resid = flags & 0x02 ? resid : static_cast<int>(header.dxfer_len - dataLength);
        return 0;
    }

private:
    Input& input;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Only the lower bound is tested; any code from there upwards passes.
void checkCode(int code, int low)
{
    check(code >= low);
}

// A returned text: terminated within what a strlen may read, then released.
void checkText(char* text)
{
    if (text != nullptr)
        check(std::strlen(text) < 70000);
    std::free(text);
}

// Results that come back as allocated memory are released here, after the parsers have read them.
void runQuery(uint8_t which, int fd)
{
    switch (which) {
    case 0:
        checkCode(get_unit_temp(fd), -9);
        break;
    case 1:
        checkCode(get_sas_health(fd), -9);
        break;
    case 2: {
        unsigned char* page = get_sas_temp(fd);
        if (page != nullptr) {
            sas_parse_current(page);
            sas_parse_mcot(page);
        }
        std::free(page);
        break;
    }
    case 3:
        check(get_sas_ssd_wear(fd) <= 255);
        break;
    case 4:
        checkCode(get_sas_pwron(fd), -9);
        break;
    case 5:
        check(is_unit_smart(fd) <= 1);
        break;
    case 6: {
        char* page = nullptr;
        unsigned long length = 0;
        // The parsers run only on success, but the length check and the free happen either way, so
        // page and length start as null and zero.
        if (get_sata_temp(fd, &page, &length) == 0) {
            int value;
            sata_parse_current(page, length, &value);
            sata_parse_mcot(page, length, &value);
        }
        check(length <= 512);
        std::free(page);
        break;
    }
    case 7:
        check(get_sata_ssd_wear(fd) <= 255);
        break;
    case 8: {
        int hours;
        get_sata_pwron(fd, &hours);
        break;
    }
    case 9:
        checkCode(get_sata_health(fd), -9);
        break;
    case 10:
        std::free(get_sata_sct_stat(fd));
        break;
    case 11: {
        char* inquiry = get_identify_info(fd);
        if (inquiry != nullptr) {
            checkText(inq_parse_vendor(inquiry));
            checkText(inq_parse_prodID(inquiry));
            checkText(inq_parse_rev(inquiry, 224));
            inq_parse_type(inquiry);
        }
        std::free(inquiry);
        break;
    }
    case 12:
        checkText(get_unit_sn_from_device_inquiry(fd));
        break;
    case 13:
        checkText(get_unit_sn_from_device_vpd_pg80(fd));
        break;
    case 14:
        checkCode(get_scsi_disk_medium_rotation_rate(fd), -9);
        break;
    case 15:
        check(is_unit_ssd(fd) <= 1);
        break;
    case 16:
        checkCode(get_unit_speed(fd), -9);
        break;
    case 17:
        check(get_scsi_transport_protocol(fd) <= 15);
        break;
    case 18:
        get_disk_capacity(fd);
        break;
    case 19:
        get_defect_data_size(fd, 4);
        break;
    case 20: {
        unsigned char buffer[512];
        unsigned long length = sizeof buffer;
        get_ata_identify_device_info(fd, buffer, &length);
        check(length <= sizeof buffer);
        break;
    }
    case 21:
        checkText(get_sata_DiskRev(fd));
        break;
    }
}
// Must equal the number of cases in runQuery, numbered from 0 without gaps. A new case stays
// unreachable until this is raised, because the entry point gives this value to the parsers.
constexpr uint8_t queryCount = 22;

// The parsers on copies sized exactly as their producers make them.
void runParsers(Input& input)
{
    uint8_t page[512] = {};
    std::size_t length = input.bytes(page, sizeof page);
    if (length >= 4) {
        // Byte 3 counts what follows the 4-byte header, so 12 makes a 16-byte copy. With no slack
        // behind it, a memory checker can notice a read past the end; if the input is shorter, the
        // tail stays zero.
        std::size_t copyLength = std::size_t { page[3] } + 4;
        auto* copy = static_cast<unsigned char*>(std::calloc(copyLength, 1));
        std::memcpy(copy, page, copyLength < length ? copyLength : length);
        sas_parse_current(copy);
        sas_parse_mcot(copy);
        std::free(copy);
    }
    if (length > 0) {
        char* exact = static_cast<char*>(std::malloc(length));
        std::memcpy(exact, page, length);
        int value;
        sata_parse_current(exact, length, &value);
        sata_parse_mcot(exact, length, &value);
        std::free(exact);
    }
    char* inquiry = static_cast<char*>(std::calloc(256, 1));
    std::memcpy(inquiry, page, length < 256 ? length : 256);
    checkText(inq_parse_vendor(inquiry));
    checkText(inq_parse_prodID(inquiry));
    // The signed byte makes the offset run from -512 to 508 in steps of 4, so it also falls before
    // and beyond the 256-byte buffer; 0xFF gives -4.
    checkText(inq_parse_rev(inquiry, static_cast<int8_t>(page[0]) * 4));
    std::free(inquiry);
}

void discard(int, const std::string&) { }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Debug lines on, so every line is formatted; syslog swallows them.
    static CoreLogging::Logger* logger = [] {
        // Set before the logger exists, so that no line it writes can reach the real syslog. The
        // block runs once per process and the logger is kept for all later inputs.
        tyx::setSyslogWriter(discard);
        CoreLogging::LoggerSettings settings;
        settings.debugLogEnabled = true;
        settings.levelText = "Info";
        auto* made = new CoreLogging::Logger(settings);
        CoreLogging::LoggerAccess::install(made);
        return made;
    }();
    (void)logger;

    Input input(data, size);
    uint8_t which = input.byte();
    // The remainder by 23 picks a query for 0 to 21 and the parsers for 22: a first byte of 24
    // runs query 1, 45 runs the parsers.
    if (which % (queryCount + 1) == queryCount) {
        runParsers(input);
        return 0;
    }
    ReplayedDisk disk(input);
    tyx::setDeviceIo(&disk);
    runQuery(which % (queryCount + 1), 3);
    // The disk lives on this stack frame, so its pointer must be withdrawn before returning.
    tyx::setDeviceIo(nullptr);
    return 0;
}
