/*
 * Exercises the path lookup of platformCheck against a fake SMBIOS device whose bytes each test
 * chooses. A test places a FakeSmbiosDevice, asks for the directory or startup path, then checks
 * the strings, the syslog lines or the number of device reads. The fake has to exist before the
 * first lookup, because that lookup is what reads the device. Paths, loaded table and install root
 * outlive a single test, so the fixture resets them around each one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <latch>
#include <string>
#include <thread>

#include "core/internal/PlatformCheckSeam.h"
#include "core/platformCheck.h"
#include "core/smbios.h"
#include "tests/support/FakeSmbiosDevice.h"
#include "tests/support/SmbiosBuilder.h"
#include "tests/support/SyslogCapture.h"

namespace {

using tyx::test::FakeSmbiosDevice;
using tyx::test::SmbiosBuilder;
using tyx::test::SyslogCapture;

// Holds one type 1 and one type 9 structure. The type 1 record is what keeps a lookup from logging
// a warning.
SmbiosBuilder::Bytes brinImage()
{
    return SmbiosBuilder()
        .systemInfo(0x0100, "7311PID05050001")
        .slot(0x0901, "Slot1 r001u01p1i01", 0, 0x5D, 0)
        .build();
}

class PlatformCheck : public ::testing::Test {
protected:
    void SetUp() override { freshProcess(); }
    void TearDown() override
    {
        // An install root left in place would replace both paths in the next test.
        platformCheckAccess::setInstallRoot("");
        freshProcess();
    }
    // Forgets the paths and releases the SMBIOS table. Both steps are needed: with the table still
    // loaded, the next lookup would not read the new fake device.
    static void freshProcess()
    {
        platformCheckAccess::reset();
        SmBiosDeinit();
    }
};

TEST_F(PlatformCheck, PathsAreFixedAndCallersJoinThemWithoutSeparator)
{
    FakeSmbiosDevice device(brinImage());
    EXPECT_EQ(platformCheck::getDirectoryPath(), "/opt/korvtyx");
    EXPECT_EQ(platformCheck::getDirectoryPath() + "/vital/tyx.conf", "/opt/korvtyx/vital/tyx.conf");
    // The startup path ends in the file name prefix "korv" and not in a slash, so appended text
    // continues that name.
    EXPECT_EQ(
        platformCheck::getStartupFilePath() + "TYXStartStop.txt", "/opt/korvtyx/vital/korvTYXStartStop.txt");
}

TEST_F(PlatformCheck, SmbiosProblemsGoToSyslogAndThePathsAreSetAnyway)
{
    struct Case {
        const char* name;
        SmbiosBuilder::Bytes image;
        int error;
        // Not compared when text is null, since the loop moves on before that check.
        int priority;
        const char* text;  // nullptr: nothing logged
    } cases[] = {
        { "system information present", brinImage(), 0, 0, nullptr },
        { "no system information", SmbiosBuilder().slot(1, "A", 0, 1, 0).build(), 0, LOG_WARNING,
            "Unable to fetch smbios type 1 record" },
        { "device cannot be opened", {}, EACCES, LOG_INFO,
            "Error starting SMBIOS table, Error : 13 , Reason : Permission denied" },
        { "no entry point", SmbiosBuilder::Bytes(64, 0), 0, LOG_INFO,
            "Error starting SMBIOS table, Error : 0 , Reason : Success" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp ran once for the whole table of cases, so each case needs its own reset.
        freshProcess();
        FakeSmbiosDevice device(c.image, c.error);
        SyslogCapture capture;
        EXPECT_EQ(platformCheck::getStartupFilePath(), "/opt/korvtyx/vital/korv");
        EXPECT_EQ(platformCheck::getDirectoryPath(), "/opt/korvtyx");
        auto lines = capture.lines();
        if (c.text == nullptr) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // Two lookups were made but one line is expected: the paths count as set after the first
        // lookup, even when SMBIOS failed.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, c.priority);
        EXPECT_EQ(lines[0].text, c.text);
    }
}

TEST_F(PlatformCheck, WithoutTheSmbiosDeviceOneInfoLineGivesTheOpenError)
{
    int fd = open("/vmfs/devices/char/mem/smbios", O_RDONLY);
    if (fd >= 0) {
        close(fd);
        GTEST_SKIP() << "this machine has the SMBIOS device";
    }
    // Saved at once, because later calls may overwrite errno. The expected text is built from this
    // machine's own error and not from a fixed number.
    int openErrno = errno;
    SyslogCapture capture;
    EXPECT_EQ(platformCheck::getDirectoryPath(), "/opt/korvtyx");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_INFO);
    EXPECT_EQ(lines[0].text,
        "Error starting SMBIOS table, Error : " + std::to_string(openErrno)
            + " , Reason : " + strerror(openErrno));
}

TEST_F(PlatformCheck, SettingAgainReadsTheDeviceOnlyWhenTheTableWasReleased)
{
    FakeSmbiosDevice device(brinImage());
    platformCheck::setDirectoryPath();
    platformCheck::setDirectoryPath();
    EXPECT_EQ(platformCheck::getDirectoryPath(), "/opt/korvtyx");
    EXPECT_EQ(platformCheck::getStartupFilePath(), "/opt/korvtyx/vital/korv");
    // Two explicit sets and two getters have run by now, and they share a single read.
    EXPECT_EQ(device.reads(), 1);

    SmBiosDeinit();
    platformCheck::setDirectoryPath();
    EXPECT_EQ(device.reads(), 2);
}

TEST_F(PlatformCheck, FirstLookupFromTwoThreadsLoadsTheTableOnce)
{
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        freshProcess();
        FakeSmbiosDevice device(brinImage());
        // Holds both threads until the two have arrived, so that their lookups overlap closely. A
        // race may still be missed in one round, hence the fifty.
        std::latch start(2);
        std::string directory;
        std::string startupFile;
        std::thread first([&] {
            start.arrive_and_wait();
            directory = platformCheck::getDirectoryPath();
        });
        std::thread second([&] {
            start.arrive_and_wait();
            startupFile = platformCheck::getStartupFilePath();
        });
        // The joins must come before the comparisons, as the threads write to these local strings.
        first.join();
        second.join();
        EXPECT_EQ(directory, "/opt/korvtyx");
        EXPECT_EQ(startupFile, "/opt/korvtyx/vital/korv");
        EXPECT_EQ(device.reads(), 1);
    }
}

TEST_F(PlatformCheck, TestInstallRootReplacesBothPathsWhileSet)
{
    FakeSmbiosDevice device(brinImage());
    platformCheckAccess::setInstallRoot("/tmp/root");
    EXPECT_EQ(platformCheck::getDirectoryPath(), "/tmp/root");
    EXPECT_EQ(platformCheck::getStartupFilePath(), "/tmp/root/vital/korv");
    platformCheckAccess::setInstallRoot("");
    EXPECT_EQ(platformCheck::getDirectoryPath(), "/opt/korvtyx");
}

}  // namespace
