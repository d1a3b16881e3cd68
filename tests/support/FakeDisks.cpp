/*
 * Builds the replies by which a FakeScsiDevice node passes for a SAS or a SATA disk. answerSasDisk
 * and answerSataDisk each add the node, then register one reply per command: a buffer with the
 * disk's fields written into it, or rejectedCommand(). The constants and statisticsPage() are the
 * command bytes those replies are registered under, so they have to match what the tested code
 * sends. Two-byte values go high byte first in the SAS pages and low byte first in the SATA data.
 */
#include "tests/support/FakeDisks.h"

#include <cstdint>
#include <vector>

namespace tyx::test {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes portModePage = { 0x1A, 0x08, 0x19, 0x00, 0xFF, 0x00 };
const Bytes blockCharacteristicsPage = { 0x12, 0x01, 0xB1, 0x00, 0xFC, 0x00 };
const Bytes solidStateMediaPage = { 0x4D, 0x00, 0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00 };
const Bytes temperaturePage = { 0x4D, 0x00, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00 };
const Bytes exceptionsPage = { 0x4D, 0x00, 0x6F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x62, 0x00 };
const Bytes identifyDevice
    = { 0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00 };
const Bytes errorLog
    = { 0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x00 };
// Passed with both the error log's reply and its rejection; the other commands are registered
// without a timeout.
constexpr unsigned errorLogTimeout = 20000;

Bytes statisticsPage(uint8_t page)
{
    return { 0x85, 0x09, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, page, 0x00, 0x00, 0x00, 0x2F, 0x00 };
}

// Keeps the low eight bits: 15000 >> 8 gives 0x3A, 15000 gives 0x98 and -1 gives 0xFF.
uint8_t byte(int value)
{
    return static_cast<uint8_t>(value);
}

// An ATA string: the first of each two characters in the word's high byte.
void ataString(Bytes& data, size_t firstWord, size_t words, const std::string& text)
{
    std::string padded = text;
    // Pads short text with blanks and cuts long text, so the field is filled exactly and its
    // neighbours stay untouched.
    padded.resize(2 * words, ' ');
    for (size_t k = 0; k < words; ++k) {
        // With firstWord 10, "S3" puts 'S' in byte 21 and '3' in byte 20.
        data[2 * (firstWord + k) + 1] = static_cast<uint8_t>(padded[2 * k]);
        data[2 * (firstWord + k)] = static_cast<uint8_t>(padded[2 * k + 1]);
    }
}

// Low byte first: 0x050E at index 76 puts 0x0E in byte 152 and 0x05 in byte 153.
void word(Bytes& data, size_t index, unsigned value)
{
    data[2 * index] = static_cast<uint8_t>(value & 0xFF);
    data[2 * index + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

ScsiReply rejectedCommand()
{
    Bytes sense = { 0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24 };
    sense.resize(18, 0);
    return ScsiReply::checkCondition(sense);
}

void answerSasDisk(FakeScsiDevice& device, const std::string& node, const SasDisk& disk)
{
    device.addNode(node);
    device.answer(node, portModePage, 255,
        ScsiReply::good(
            { 0x0B, 0x00, 0x00, 0x00, 0x99, 0x06, byte(disk.protocol), 0x00, 0x00, 0x00, 0x00, 0x00 }));
    Bytes characteristics(64, 0);
    characteristics[1] = 0xB1;
    characteristics[3] = 0x3C;
    characteristics[4] = byte(disk.rotation >> 8);
    characteristics[5] = byte(disk.rotation);
    device.answer(node, blockCharacteristicsPage, 252, ScsiReply::good(characteristics));

    Bytes wear(16, 0);
    // A negative wear changes the first byte, so the reply reads as another page whatever byte 11
    // holds.
    wear[0] = disk.wear < 0 ? 0x2F : 0x11;
    wear[3] = 8;
    wear[11] = byte(disk.wear);
    device.answer(node, solidStateMediaPage, 16, ScsiReply::good(wear));

    if (disk.temperaturePage) {
        Bytes page(16, 0);
        page[0] = 0x0D;
        page[3] = 0x0C;
        page[9] = byte(disk.temperature);
        // A negative maximum is marked in byte 11, and byte 15 stays zero instead of carrying a
        // temperature.
        if (disk.maxTemperature >= 0) {
            page[11] = 0x01;
            page[15] = byte(disk.maxTemperature);
        } else {
            page[11] = 0x02;
        }
        device.answer(node, temperaturePage, 16, ScsiReply::good(page));
    } else {
        device.answer(node, temperaturePage, 16, rejectedCommand());
    }

    if (disk.exceptionsFail) {
        device.answer(node, exceptionsPage, 98, rejectedCommand());
    } else {
        Bytes page(98, 0);
        page[0] = 0x2F;
        page[3] = 0x08;
        page[8] = byte(disk.exceptionCode >> 8);
        page[9] = byte(disk.exceptionCode);
        page[10] = byte(disk.unitTemperature);
        device.answer(node, exceptionsPage, 98, ScsiReply::good(page));
    }
}

void answerSataDisk(FakeScsiDevice& device, const std::string& node, const SataDisk& disk)
{
    device.addNode(node);
    if (disk.identifyFails) {
        device.answer(node, identifyDevice, 512, rejectedCommand());
    } else {
        Bytes identify(512, 0);
        // The lengths are in words of two characters: the serial fills 20, the firmware 8 and the
        // model 40.
        ataString(identify, 10, 10, disk.serial);
        ataString(identify, 23, 4, disk.firmware);
        ataString(identify, 27, 20, disk.model);
        word(identify, 76, disk.capabilities);
        word(identify, 80, disk.majorRevision);
        word(identify, 217, disk.rotation);
        device.answer(node, identifyDevice, 512, ScsiReply::good(identify));
    }

    Bytes solidState(512, 0);
    solidState[0] = 0x01;
    solidState[2] = 0x07;
    solidState[8] = byte(disk.wear);
    solidState[15] = 0xC0;
    device.answer(
        node, statisticsPage(0x07), 512, disk.wearRejected ? rejectedCommand() : ScsiReply::good(solidState));

    // One page carries both temperatures, so temperatureRejected withholds the maximum as well.
    Bytes temperature(512, 0);
    temperature[0] = 0x01;
    temperature[2] = 0x05;
    temperature[8] = byte(disk.temperature);
    temperature[15] = 0xC0;
    temperature[88] = byte(disk.maxTemperature);
    temperature[95] = 0xC0;
    device.answer(node, statisticsPage(0x05), 512,
        disk.temperatureRejected ? rejectedCommand() : ScsiReply::good(temperature));

    if (disk.errorLogFails) {
        device.answer(node, errorLog, 512, rejectedCommand(), errorLogTimeout);
    } else {
        Bytes log(512, 0);
        log[0] = 0x01;
        // 300 errors put 0x2C in byte 2 and 0x01 in byte 3.
        log[2] = byte(disk.errors & 0xFF);
        log[3] = byte(disk.errors >> 8);
        device.answer(node, errorLog, 512, ScsiReply::good(log), errorLogTimeout);
    }
}

}  // namespace tyx::test
