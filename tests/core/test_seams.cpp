/*
 * Checks syslog text as a capture records it, and real shell commands with their output and wait
 * status.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <syslog.h>

#include "core/CommandRunner.h"
#include "core/Syslog.h"
#include "tests/support/SyslogCapture.h"

namespace {

TEST(Syslog, CaptureSeesPriorityAndTextVerbatim)
{
    tyx::test::SyslogCapture capture;
    // The "%s" would not survive if the text were used as a format.
    tyx::writeSyslog(LOG_WARNING, "100%s done\n");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_WARNING);
    EXPECT_EQ(lines[0].text, "100%s done\n");
}

TEST(CommandRunner, ShellReadGivesOutputAndWaitStatus)
{
    auto out = tyx::commandRunner().read("printf 'a\\nb\\n'; exit 3");
    EXPECT_TRUE(out.started);
    EXPECT_EQ(out.text, "a\nb\n");
    ASSERT_TRUE(WIFEXITED(out.status));
    EXPECT_EQ(WEXITSTATUS(out.status), 3);
    // The raw wait status keeps exit code 1 in its second byte.
    EXPECT_EQ(tyx::commandRunner().run("exit 1"), 0x100);
}

}  // namespace
