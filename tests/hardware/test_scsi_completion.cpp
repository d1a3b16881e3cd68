/*
 * Hands made-up sg_io_hdr results to process_scsi_completion and checks its return code, the
 * transferred count and the debug line it logs. No device is involved: complete() fills the header
 * and the sense buffer from one Completion row, as a finished SG_IO call would leave them. The
 * info flag decides first whether there was a failure at all, and only then do the status fields
 * and the sense data choose the code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hardware/ScsiTransport.h"
#include "tests/hardware/ReplyBytes.h"
#include "tests/support/LogCapture.h"

namespace {

using tyx::test::Bytes;
using tyx::test::padded;

struct Completion {
    const char* name;
    unsigned info;
    uint8_t status;
    uint16_t hostStatus;
    uint16_t driverStatus;
    Bytes sense;
    // Kept apart from the sense bytes so that a row can claim more sense data than the buffer
    // holds.
    int sbLenWr;  // -1: sense.size()
    int resid;
    int code;
    size_t transferred;
};

constexpr unsigned dxferLen = 512;

// Fixed-format current sense data with a sense key, 18 bytes.
Bytes fixedSense(uint8_t responseCode, uint8_t key, uint8_t asc = 0x00)
{
    // Byte 2 holds the sense key and byte 12 the additional sense code. Byte 7 counts the bytes
    // after it, and 8 + 10 gives the 18 of the whole block.
    return padded({ responseCode, 0x00, key, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, asc }, 18);
}

int complete(const Completion& c, size_t& transferred, uint8_t* senseBuffer)
{
    sg_io_hdr header {};
    header.interface_id = 'S';
    header.dxfer_direction = SG_DXFER_FROM_DEV;
    header.mx_sb_len = 32;
    header.dxfer_len = dxferLen;
    header.sbp = senseBuffer;
    // Callers pass a buffer of 32 bytes, the size also stated in mx_sb_len, so the copy stops
    // there however long the row's sense data is.
    std::copy_n(c.sense.begin(), std::min<size_t>(c.sense.size(), 32), senseBuffer);
    header.sb_len_wr
        = static_cast<unsigned char>(c.sbLenWr >= 0 ? c.sbLenWr : static_cast<int>(c.sense.size()));
    header.info = c.info;
    header.status = c.status;
    // The masked form is the status shifted right by one, so a CHECK CONDITION of 02h appears as
    // 1.
    header.masked_status = c.status >> 1;
    header.host_status = c.hostStatus;
    header.driver_status = c.driverStatus;
    header.resid = c.resid;
    // A value that no row expects, so a path that failed to write the count would be noticed.
    transferred = 12345;
    return process_scsi_completion(&header, &transferred, "test_query");
}

TEST(ScsiCompletion, CodeAndTransferredCountOfEachOutcome)
{
    tyx::test::LogCapture log("Info", true);
    // The count is dxfer_len less resid, kept within 0 and 512: a resid of 12 gives 500, -8 gives
    // 512 and 9999 gives 0. Sense key 5 returns -7 and key Bh returns -9, both with a count of 0,
    // while other failures return -3 and keep the computed count. Fixed format has its key in byte
    // 2, so two bytes are too few, but descriptor format has it in byte 1 and two suffice.
    // Deferred sense, 71h, does not set the code.
    const Completion cases[] = {
        { "good", 0, 0, 0, 0, {}, -1, 0, 0, 512 },
        { "good with a short reply", 0, 0, 0, 0, {}, -1, 12, 0, 500 },
        { "check flag clear, status set", 0, 0x02, 0, 0x08, fixedSense(0x70, 0x5), -1, 0, 0, 512 },
        { "fixed, illegal request", 1, 0x02, 0, 0x08, fixedSense(0x70, 0x5), -1, 0, -7, 0 },
        { "fixed with VALID bit", 1, 0x02, 0, 0x08, fixedSense(0xF0, 0x5), -1, 0, -7, 0 },
        { "fixed, aborted", 1, 0x02, 0, 0x08, fixedSense(0x70, 0xB), -1, 0, -9, 0 },
        { "fixed, medium error", 1, 0x02, 0, 0x08, fixedSense(0x70, 0x3), -1, 12, -3, 500 },
        { "pass-through unsupported", 1, 0x02, 0, 0x08, fixedSense(0x70, 0x5, 0x20), -1, 0, -7, 0 },
        { "descriptor, aborted", 1, 0x02, 0, 0x08, { 0x72, 0x0B, 0, 0, 0, 0, 0, 0 }, -1, 0, -9, 0 },
        { "descriptor, illegal request", 1, 0x02, 0, 0x08, { 0x72, 0x05, 0x24, 0, 0, 0, 0, 0 }, -1, 0, -7,
            0 },
        { "descriptor with VALID bit", 1, 0x02, 0, 0x08, { 0xF2, 0x05, 0x24, 0, 0, 0, 0, 0 }, -1, 0, -7, 0 },
        { "ATA abort with status return descriptor", 1, 0x02, 0, 0x08,
            { 0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                0x51 },
            -1, 0, -9, 0 },
        { "deferred", 1, 0x02, 0, 0x08, fixedSense(0x71, 0x5), -1, 0, -3, 512 },
        { "two bytes fixed", 1, 0x02, 0, 0x08, { 0x70, 0x00 }, -1, 0, -3, 512 },
        { "two bytes descriptor", 1, 0x02, 0, 0x08, { 0x72, 0x05 }, -1, 0, -7, 0 },
        { "one byte", 1, 0x02, 0, 0x08, { 0x72 }, -1, 0, -3, 512 },
        { "driver sense flag only", 1, 0x00, 0, 0x08, fixedSense(0x70, 0x5), -1, 0, -7, 0 },
        { "check condition only", 1, 0x02, 0, 0x00, fixedSense(0x70, 0xB), -1, 0, -9, 0 },
        { "host status only", 1, 0x00, 0x07, 0x00, fixedSense(0x70, 0x5), -1, 0, -3, 512 },
        { "sense length beyond the buffer", 1, 0x02, 0, 0x08, padded(fixedSense(0x70, 0x5), 32), 200, 0, -7,
            0 },
        { "negative resid", 0, 0, 0, 0, {}, -1, -8, 0, 512 },
        { "resid beyond the buffer", 0, 0, 0, 0, {}, -1, 9999, 0, 0 },
        { "error with a resid beyond the buffer", 1, 0x00, 0x07, 0, {}, -1, 9999, -3, 0 },
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that a short row is not completed by sense bytes from the one
        // before.
        uint8_t sense[32] = {};
        size_t transferred;
        EXPECT_EQ(complete(c, transferred, sense), c.code) << c.name;
        EXPECT_EQ(transferred, c.transferred) << c.name;
    }
}

TEST(ScsiCompletion, DebugLineWithAtMostTheSenseBufferOnlyForAFailure)
{
    tyx::test::LogCapture log("Info", true);
    uint8_t sense[32] = {};
    size_t transferred;
    // The last two fields, code and count, are not read by complete() and are left at zero here.
    // The status is set but the info flag is clear, which counts as success and must log nothing.
    complete({ "good", 0, 0x02, 0, 0x08, {}, -1, 0, 0, 0 }, transferred, sense);
    EXPECT_EQ(log.text(), "");

    complete({ "fixed", 1, 0x02, 0, 0x08, fixedSense(0x70, 0x5), -1, 0, 0, 0 }, transferred, sense);
    EXPECT_TRUE(log.hasLine("[DEBUG]",
        "SCSI_INFO: test_query: sgiob: info=[0x1]; masked_status=[0x1]; host_status=[0x0]; "
        "driver_status=[0x8]; "
        "status=[0x2]; sb_len_wr=[18]; dxfer_len=[512]; resid=[0]\n    Sense data: 70 00 05 00 00 00 00 0a "
        "00 00 00 "
        "00 00 00 00 00 00 00\n"))
        << log.text();

    log.clear();
    Bytes full = padded(fixedSense(0x70, 0xB), 32);
    // Marks the last byte of the buffer. The header claims 200 bytes and the line reports that
    // number, but the dump has to stop right after this mark.
    full[31] = 0xEE;
    complete({ "claims 200", 1, 0x02, 0, 0x08, full, 200, 0, 0, 0 }, transferred, sense);
    std::string text = log.text();
    EXPECT_NE(text.find("sb_len_wr=[200]"), std::string::npos);
    EXPECT_NE(text.find(" 00 ee\n"), std::string::npos) << "the dump ends at the buffer's 32nd byte";

    // With this capture in place the same failure as above must leave no output.
    tyx::test::LogCapture quiet("Warning", false);
    complete({ "fixed", 1, 0x02, 0, 0x08, fixedSense(0x70, 0x5), -1, 0, 0, 0 }, transferred, sense);
    EXPECT_EQ(quiet.text(), "");
}

}  // namespace
