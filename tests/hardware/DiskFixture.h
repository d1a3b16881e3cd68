#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/hardware/ReplyBytes.h"
#include "tests/support/FakeScsiDevice.h"
#include "tests/support/LogCapture.h"

namespace tyx::test {

// One fake disk at /dev/sg2, opened as the storage code opens it, with
// debug lines captured.
class DiskTest : public ::testing::Test {
protected:
    static constexpr const char* node = "/dev/sg2";

    void answer(const Bytes& cdb, unsigned dxferLen, ScsiReply reply, unsigned timeout = 60000)
    {
        device.answer(node, cdb, dxferLen, std::move(reply), timeout);
    }
    // A reply with count bytes transferred of data.
    static ScsiReply transferred(Bytes data, std::size_t count)
    {
        ScsiReply reply = ScsiReply::good(padded(std::move(data), count));
        return reply;
    }
    bool logged(const std::string& message) const
    {
        return log.hasLine("[DEBUG]", "SCSI_INFO: " + message + "\n");
    }

    LogCapture log { "Info", true };
    FakeScsiDevice device;
    int fd = device.openDisk(node);
};

// Sense data of a rejected command: ILLEGAL REQUEST, fixed format.
inline ScsiReply illegalRequest()
{
    return ScsiReply::checkCondition(padded({ 0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24 }, 18));
}

}  // namespace tyx::test
