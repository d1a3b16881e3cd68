/*
 * Checks the directory in which a simulator run leaves its results: one numbered file per command,
 * plus logs of commands, violations and trace lines. Opening creates missing parents and refuses a
 * path already in use, reporting why through the error string.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/rmc/OutputDirectory.h"
#include "tests/support/TempDir.h"

namespace {

using tyx::sim::OutputDirectory;
using tyx::test::readFile;

TEST(OutputDirectory, KeepsNumberedCommandsAndLogs)
{
    tyx::test::TempDir dir;
    std::string error;
    auto out = OutputDirectory::open(dir.file("out/run"), error);
    ASSERT_TRUE(out) << error;
    out->command("MPEventGen", R"({"ID":434})");
    // Each dot, slash and space of the name becomes an underscore, which keeps the file inside the
    // directory.
    out->command("../a b", "x");
    out->violation("conn 1: something");
    out->trace("conn=1 netfn=0x06");

    EXPECT_EQ(readFile(dir.file("out/run/0001-MPEventGen")), R"({"ID":434})");
    EXPECT_EQ(readFile(dir.file("out/run/0002-___a_b")), "x");
    EXPECT_EQ(readFile(dir.file("out/run/commands.log")), "0001 MPEventGen 10\n0002 ___a_b 1\n");
    EXPECT_EQ(readFile(dir.file("out/run/violations.log")), "conn 1: something\n");
    std::string trace = readFile(dir.file("out/run/trace.log"));
    // Text precedes the line in the log, so the test looks for its end alone.
    EXPECT_NE(trace.find(" conn=1 netfn=0x06\n"), std::string::npos) << trace;
    // Two command files and three logs.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out/run")), {}), 5);
}

TEST(OutputDirectory, RefusesADirectoryInUse)
{
    tyx::test::TempDir dir;
    dir.write("old/0001-MPEventGen", "{}");
    std::string error;
    EXPECT_FALSE(OutputDirectory::open(dir.file("old"), error));
    EXPECT_EQ(error, "output directory " + dir.file("old") + " is not empty");
    EXPECT_FALSE(OutputDirectory::open(dir.file("old/0001-MPEventGen"), error));
}

}  // namespace
