/*
 * Feeds esxtop batch texts to parseEsxtopMemory() and compares the total and free megabytes it
 * returns with a table of expected pairs. Columns are found by their header names, so the cases
 * vary the header and the data line separately.
 */
#include <gtest/gtest.h>

#include <string>

#include "resources/EsxtopMemory.h"

namespace {

// esxtop -b: every field quoted, every line ending with a comma.
const std::string header
    = R"csv("(PDH-CSV 4.0) (UTC)(0)","\\esx01\Memory\Memory Overcommit (1 Minute Avg)","\\esx01\Memory\Memory Overcommit (5 Minute Avg)","\\esx01\Memory\Memory Overcommit (15 Minute Avg)","\\esx01\Memory\Machine MBytes","\\esx01\Memory\Kernel Managed MBytes","\\esx01\Memory\NonKernel MBytes","\\esx01\Memory\Kernel Reserved MBytes","\\esx01\Memory\Free MBytes",)csv";
const std::string data
    = R"csv("12/21/2023 18:02:00","0.00","0.00","0.00","65423.00","1234","60000","500","2047.99",)csv";

struct Case {
    const char* name;
    std::string text;
    long totalMB;
    long freeMB;
};

TEST(EsxtopMemory, ColumnsFromTheHeaderValuesFromTheDataLine)
{
    // Whatever can't be read comes back as 0 rather than as an error: a missing column, a missing
    // data line, an unquoted 4096 and an empty value. One missing column leaves the other intact,
    // as 4096 and 0 show.
    const Case cases[] = {
        { "normal", header + "\n" + data + "\n", 65423, 2047 },
        { "no final line feed", header + "\n" + data, 65423, 2047 },
        // Without the header's trailing comma no field starts with the line
        // feed, so the data line is never recognised.
        { "header without trailing comma", header.substr(0, header.size() - 1) + "\n" + data + "\n", 0, 0 },
        { "machine column twice, the later wins",
            R"csv("(PDH-CSV 4.0) (UTC)(0)","\\esx01\Memory\Machine MBytes","\\esx01\Memory\Free MBytes","\\esx01\Memory\Machine MBytes",)csv"
            "\n"
            R"csv("12/21/2023 18:02:00","1000.00","300.00","32768.00",)csv"
            "\n",
            32768, 300 },
        { "free column missing",
            R"csv("(PDH-CSV 4.0) (UTC)(0)","\\esx01\Memory\Machine MBytes",)csv"
            "\n"
            R"csv("12/21/2023 18:02:00","4096.00",)csv"
            "\n",
            4096, 0 },
        { "unquoted or empty values",
            R"csv("(PDH-CSV 4.0) (UTC)(0)","\\esx01\Memory\Machine MBytes","\\esx01\Memory\Free MBytes",)csv"
            "\n"
            R"csv("12/21/2023 18:02:00",4096,"",)csv"
            "\n",
            0, 0 },
        { "header only", header + "\n", 0, 0 },
        { "empty", "", 0, 0 },
    };
    // The case name is printed on failure, because both checks share their lines among the cases.
    for (const Case& c : cases) {
        tyx::EsxtopMemory memory = tyx::parseEsxtopMemory(c.text);
        EXPECT_EQ(memory.totalMB, c.totalMB) << c.name;
        EXPECT_EQ(memory.freeMB, c.freeMB) << c.name;
    }
}

}  // namespace
