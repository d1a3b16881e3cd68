#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RmcSimulator.h"

namespace tyx::test {

// The shipped device path of IPMIUtils (open, ioctl, poll), with the IPMI
// stand-in preloaded into the test program by CTest, against a tyx-rmc-sim
// of the test's own. Every test ends with the simulator having seen nothing
// to object to, overlaps included.
class IpmiSimFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the stand-in the connection would fall back to loading
        // kernel modules; the shell is scripted all the same.
        const char* preload = std::getenv("LD_PRELOAD");
        ASSERT_TRUE(preload && std::strstr(preload, "libtyx-ipmi-preload.so")) << "run through ctest";
        ASSERT_TRUE(sim.start()) << sim.errors();
        ::setenv("TYX_RMC_SIM_SOCKET", sim.socket().c_str(), 1);
    }

    void TearDown() override
    {
        if (!sim.running())
            return;
        EXPECT_EQ(sim.received("violations.log"), "");
        EXPECT_EQ(sim.stop(), 0) << sim.errors();
    }

    void control(const std::string& line) { ASSERT_TRUE(sim.control(line)) << line << ": " << sim.errors(); }

    LogCapture log { "Info", false };
    FakeCommandRunner shell;
    FakeClock clock { 0 };  // the pauses after each command pass at once
    RmcSimulator sim { TYX_RMC_SIM };
};

}  // namespace tyx::test
