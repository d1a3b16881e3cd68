#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeIpmiDevice.h"
#include "tests/support/LogCapture.h"

namespace tyx::test {

// The IPMI driver, the shell and the clock replaced, debug logging captured;
// every test ends with the driver having seen only records it accepts.
class IpmiFixture : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_THAT(device.violations(), ::testing::IsEmpty()); }

    static std::vector<unsigned char> bytes(const std::string& text) { return { text.begin(), text.end() }; }

    LogCapture log { "Info", true };
    FakeIpmiDevice device;
    FakeCommandRunner shell;
    FakeClock clock { 1700000000 };
};

}  // namespace tyx::test
