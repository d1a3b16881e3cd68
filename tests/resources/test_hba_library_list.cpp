/*
 * Checks how the text of a library list is parsed into names and filtered paths, with no file read
 * and no library opened. A table pairs each text with the slots expected from it; the later tests
 * cover the limits on line length and on the number of lines. Order counts in each comparison,
 * because a line's place in the result is the slot its library gets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/HbaLibraryList.h"

namespace {

using tyx::hba::LibraryLine;
using tyx::hba::parseLibraryList;

// Reduces the parsed lines to pairs, which compare with == and which GoogleTest can print on a
// mismatch.
std::vector<std::pair<std::string, std::string>> slots(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const LibraryLine& line : parseLibraryList(text))
        result.emplace_back(line.name, line.path);
    return result;
}

TEST(HbaLibraryList, LinesGiveNameAndFilteredPath)
{
    // One slash and 254 letters make 255 characters, the longest path accepted; path256 is one too
    // long.
    const std::string path255 = "/" + std::string(254, 'p');
    const std::string path256 = "/" + std::string(255, 'p');
    const char zeroBytes[] = "li\0b\t/a.so\nlib\t/b\0c.so\n";
    // The explicit length keeps the embedded zero bytes, where a plain C string would end at "li".
    // The first line then loses its TAB and gives no slot, and the second ends as "/b".
    const std::string withZeroBytes(zeroBytes, sizeof zeroBytes - 1);
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> slots;
    } cases[] = {
        { "nothing to load", "# vendors\n\n lib /usr/lib/a.so\nlibonly\n", {} },
        { "TABs and a blank after the separator, CR dropped", "lib1\t\t /usr/lib/vendor/libhbaapi.so\r\n",
            { { "lib1", "/usr/lib/vendor/libhbaapi.so" } } },
        { "blank separator, further words dropped", "lib1 /usr/lib/a.so trailing words\n",
            { { "lib1", "/usr/lib/a.so" } } },
        { "a TAB wins over an earlier blank", "my lib\t/usr/lib/a.so\n", { { "my lib", "/usr/lib/a.so" } } },
        { "last line without newline, CRLF comment", "# list\r\nfakea\t/opt/a.so",
            { { "fakea", "/opt/a.so" } } },
        { "a path that filters to nothing keeps its slot", "lib1\t\"\r\nlib2\t/b.so\n",
            { { "lib1", "" }, { "lib2", "/b.so" } } },
        { "empty path after the separator", "lib1\t \t\nlib2 /b.so\n", { { "lib2", "/b.so" } } },
        { "a long name is cut to 63", std::string(70, 'n') + "\t/a.so\n",
            { { std::string(63, 'n'), "/a.so" } } },
        { "a path of 255 characters", "lib\t" + path255 + "\n", { { "lib", path255 } } },
        // Cut to 255, it could name another library.
        { "a path of 256 characters takes no slot", "lib\t" + path256 + "\nnext\t/b.so\n",
            { { "next", "/b.so" } } },
        { "only the filtered path counts", "lib\t/a.so " + std::string(300, 'x') + "\n",
            { { "lib", "/a.so" } } },
        { "a zero byte ends the line", withZeroBytes, { { "lib", "/b" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(slots(c.text), c.slots) << c.what;
    // The entry stays in the list although its path is empty, so front() is valid here and
    // openable() is what marks it.
    EXPECT_FALSE(parseLibraryList("lib1\t\"\n").front().openable());
    EXPECT_TRUE(parseLibraryList("lib1\t/a.so\n").front().openable());
}

TEST(HbaLibraryList, OverLongLinesCountOnlyTheirFirst511Characters)
{
    // The rest of a long comment must not become a line of its own.
    std::string comment = "#" + std::string(520, 'c') + "\tevil /tmp/evil.so\n";
    EXPECT_TRUE(slots(comment).empty());
    // "evil" starts after 10 + 600 characters, beyond the 511 that count, and the rest of that
    // line is skipped up to its newline, so lib2 is still read.
    std::string padded = "lib\t/a.so " + std::string(600, ' ') + "evil\t/tmp/evil.so\n";
    EXPECT_EQ(slots(padded + "lib2\t/b.so\n"),
        (std::vector<std::pair<std::string, std::string>> { { "lib", "/a.so" }, { "lib2", "/b.so" } }));
    // The separator lies past character 511: no separator in what counts.
    EXPECT_TRUE(slots(std::string(515, 'n') + "\t/a.so\n").empty());
}

TEST(HbaLibraryList, LinesAfterThe32ndAcceptedOneAreIgnored)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "# comment\nlib" + std::to_string(i) + "\t/lib" + std::to_string(i) + ".so\n";
    std::vector<LibraryLine> lines = parseLibraryList(text);
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines.back().name, "lib31");
}

}  // namespace
