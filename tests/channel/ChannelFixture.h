#pragma once

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <json/json.h>

#include "channel/internal/ChannelSeam.h"
#include "channel/tyxPipeChannel.h"
#include "core/internal/ThreadStartSeam.h"
#include "core/internal/UtilsStateSeam.h"
#include "daemon/internal/AggregatorSeam.h"
#include "tests/support/ConfigOverride.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeHostApi.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RmcTransferCapture.h"
#include "tests/support/TempDir.h"

namespace tyx::test {

// The channel's FIFOs in a folder of the test's own, a host that event
// documents can describe, a configuration, the RMC captured and the first
// push made, so events pass the gate.
class ChannelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        channel::setFifoFolderForTest(dir.path());
        channel::setPipeWaitsForTest(std::chrono::milliseconds(300), std::chrono::seconds(10));
        resetHostIdentityStateForTest();
        host.identity("VMkernel", "esx01", "7.0.3", "#1 SMP", "x86_64");
        host.interfaces({ { "lo", AF_INET, "127.0.0.1" }, { "vmk0", AF_INET, "10.20.30.40" } });
        shell.answer("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
        // No manager enabled: a general test event would ask the real ones.
        configure(R"({"EnableResources":["NVMeControllers"],"CliMode":"inject"})");
        setInventorySentForTest(true);
    }
    void TearDown() override
    {
        setInventorySentForTest(false);
        setThreadStartFailure({});
        config.restore();
        channel::setFifoFolderForTest("");
        channel::setPipeWaitsForTest(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    }

    // The configuration of tyx.conf text from now on.
    void configure(const std::string& text) { config.set(text); }

    std::string daemonFifo() const { return channel::daemonFifoPath(); }
    bool exists(const std::string& path) const
    {
        struct stat status { };
        return lstat(path.c_str(), &status) == 0;
    }

    // The documents the RMC received as events.
    std::vector<Json::Value> events() const { return rmc.documents("MPEventGen"); }

    TempDir dir;
    LogCapture log { "Info", true };
    FakeHostApi host;
    FakeCommandRunner shell;
    RmcTransferCapture rmc;
    ConfigOverride config;
};

}  // namespace tyx::test
