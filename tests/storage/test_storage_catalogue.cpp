/*
 * Pins down the lookup tables and small text helpers that the storage code relies on. The
 * catalogue tests go from a chipset and board id to a model name, family and part number, and
 * check which misses are allowed to fall back to a wildcard row. The text tests cover PCI path
 * scanning, in-place trimming, byte-swapped ATA strings, gcd and integer parsing with its error
 * codes. The registry tests work on process-wide lists, so their fixture swaps those lists for
 * empty ones first and puts the saved contents back afterwards.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "storage/internal/RegistrySeam.h"
#include "storage/tyxRegistryManager.h"
#include "storage/tyxStorageCatalogue.h"
#include "storage/tyxStorageControllerFactory.h"
#include "storage/tyxStorageText.h"
#include "tests/support/FakeSysfsTree.h"

namespace {

TEST(StorageCatalogue, ControllerModelLookup)
{
    // Ids carry the PCI device in the high 16 bits and the vendor in the low 16, so 0x28268086 is
    // device 2826 of vendor 8086. The mask selects families by bit, but a mask of 0 does not
    // filter: the Intel row is still found with it. An unlisted board falls back to the any-board
    // row of its chipset.
    struct Case {
        unsigned long chipset, board;
        unsigned char mask;
        const char* model;  // null: no row
        unsigned char family;
    } cases[] = {
        { 0x005D1000, 0x93631000, 255, "Broadcom / LSI MegaRAID SAS 9361-4i Controller", 2 },
        { 0x005D1000, 0x12345678, 255, "Broadcom / LSI MegaRAID SAS-3 3108 [Invader]", 2 },
        { 0x28268086, 0x11111111, 2, nullptr, 0 },  // the mask leaves the Intel row out
        { 0x28268086, 0x11111111, 1, "Dalmor J300/J64 series chipset SATA RAID Controller", 1 },
        { 0x28268086, 0, 0, "Dalmor J300/J64 series chipset SATA RAID Controller", 1 },
        { 0x028F9005, 0x12009005, 255, "Dalmor Trevix 2270-16i Controller", 4 },
        { 0x028F9005, 0x77779005, 4, "Adaptec Smart Storage PQI 12G SAS/PCIe 3 Controller", 4 },
        { 0xDEAD1000, 0x93631000, 255, nullptr, 0 },
        // Beyond 32 bits only a wildcard id can match.
        { 0x1005D1000UL, 0x93631000, 255, nullptr, 0 },
    };
    for (const Case& c : cases) {
        // A value no row uses, so the check below proves that a failed lookup writes 0 rather than
        // leaving the caller's variable alone.
        unsigned char family = 99;
        const char* model = getStorageControllerModel(c.chipset, c.board, c.mask, &family);
        if (c.model == nullptr)
            EXPECT_EQ(model, nullptr) << std::hex << c.chipset << " " << c.board;
        else
            EXPECT_STREQ(model, c.model) << std::hex << c.chipset << " " << c.board;
        EXPECT_EQ(family, c.family) << std::hex << c.chipset << " " << c.board;
    }
    // The family output is optional: a null pointer must not disturb the lookup.
    EXPECT_STREQ(getStorageControllerModel(0x005D1000, 0x93631000, 255, nullptr),
        "Broadcom / LSI MegaRAID SAS 9361-4i Controller");
}

TEST(StorageCatalogue, PartNumbersMatchExactly)
{
    EXPECT_EQ(getHBAPartNumber(0x005D1000, 0x93631000), gStorageHbaList[1].partNumber);
    // Without this check, an empty table entry would make the comparison above pass for a lookup
    // that found nothing.
    EXPECT_FALSE(std::string(gStorageHbaList[1].partNumber).empty());
    // No wildcard: another board gives nothing, board 0 the any-board row's empty text.
    EXPECT_EQ(getHBAPartNumber(0x005D1000, 0x12345678), "");
    EXPECT_EQ(getHBAPartNumber(0x005D1000, 0), "");

    char buffer[8];
    // Filled with a non-zero byte so that a missing terminator shows. The 8-byte buffer must end
    // up with at most 7 characters and a NUL, while the returned string keeps the full text.
    std::memset(buffer, 'x', sizeof buffer);
    std::string full = getHBAPartNumber(0x028F9005, 0x12009005, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), full.substr(0, sizeof buffer - 1));

    // The last row is used so that a search stopping one short of the end of the table fails.
    const TYX_STORAGE_DRIVE_ENTRY& row = gStorageDriveList[MAX_STORAGE_DRIVE_LIST - 1];
    EXPECT_EQ(getDiskPartNumber(row.modelNumber), row.partNumber);
    std::string model = row.modelNumber;
    // Drive models are compared byte for byte: one trailing space or a change of case is a miss,
    // so callers have to trim first.
    EXPECT_EQ(getDiskPartNumber((model + " ").c_str()), "");
    for (char& c : model)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(getDiskPartNumber(model.c_str()), "");
    EXPECT_EQ(getDiskPartNumber(nullptr), "");
    // The position in this array matters, not only the content: moving the entries breaks code
    // that uses the index.
    EXPECT_STREQ(sysfs_attr[9], "/state");
}

TEST(StorageText, PciLocationComponents)
{
    // The result points at the slash before a component like 0000:00:03.0, so the next search must
    // start one past it or it would find the same one again. The component pci0000:00 is skipped
    // because its slash is followed by a letter that is not a hex digit.
    char link[] = "../../devices/pci0000:00/0000:00:03.0/0000:03:00.0/host2/scsi_host/host2";
    const char* first = strstr_pcilocation(link);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first + 1, 12), "0000:00:03.0");
    const char* second = strstr_pcilocation(first + 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(second + 1, 12), "0000:03:00.0");
    EXPECT_EQ(strstr_pcilocation(second + 1), nullptr);

    EXPECT_EQ(strstr_pcilocation("no slash"), nullptr);
    EXPECT_EQ(strstr_pcilocation("../pci0000:00"), nullptr);
    // The shortest match is a slash, four hex digits and a colon. Nothing after the colon is
    // needed, but without the colon there is no match.
    const char* six = "x/0000:";
    EXPECT_EQ(strstr_pcilocation(six), six + 1);
    EXPECT_EQ(strstr_pcilocation("x/0000"), nullptr);
    const char* mixedCase = "/abCD:12";
    EXPECT_EQ(strstr_pcilocation(mixedCase), mixedCase);
}

TEST(StorageText, Trim)
{
    // Must be a writable array: the end is cut by writing a terminator after the c, while the
    // leading blanks stay in place and are skipped by the returned pointer. A caller that
    // allocated the text must keep the original pointer.
    char text[] = "  ab c \n";
    char* start = trim_surrounding_whitespace(text);
    EXPECT_EQ(start, text + 2);
    EXPECT_STREQ(start, "ab c");
    EXPECT_EQ(std::string(text, 2), "  ");
    char blanks[] = "   ";
    // For text that is all blanks the result is still the start of the buffer, now an empty
    // string.
    EXPECT_EQ(trim_surrounding_whitespace(blanks), blanks);
    EXPECT_STREQ(blanks, "");
    char empty[] = "";
    EXPECT_EQ(trim_surrounding_whitespace(empty), empty);
}

TEST(StorageText, AtaString)
{
    // Offset and length count 16-bit words, so 1 and 2 select bytes 2 to 5. The two bytes of each
    // word are swapped: ED becomes DE and IT becomes TI, and the output needs one more byte for
    // the terminator.
    const unsigned char identify[] = { 0, 0, 'E', 'D', 'I', 'T', 0, 0 };
    char out[5] = "####";
    EXPECT_EQ(get_ata_string(out, identify, 1, 2), 0);
    EXPECT_STREQ(out, "DETI");
    char untouched[3] = "##";
    // With zero words nothing is written, not even a terminator.
    get_ata_string(untouched, identify, 1, 0);
    EXPECT_STREQ(untouched, "##");
}

TEST(StorageText, GreatestCommonDivisor)
{
    // For 45 and 10 the remainders run 5, then 0, which leaves 5. A zero on either side gives the
    // other number.
    struct Case {
        long a, b, gcd;
    } cases[] = { { 30, 10, 10 }, { 25, 10, 5 }, { 7, 10, 1 }, { 3600, 10, 10 }, { 45, 10, 5 }, { 8, 10, 2 },
        { 0, 10, 10 }, { 12, 0, 12 } };
    for (const Case& c : cases)
        EXPECT_EQ(compute_gcd(c.a, c.b), c.gcd) << c.a << ", " << c.b;
}

TEST(StorageText, StringToInt)
{
    // The prefix picks the base, so 010 is octal 8. Leading blanks are accepted but trailing ones
    // are not. Values that fit a 64-bit long but not an int give -5 or -4, and those too big even
    // for long give -2 or -1.
    struct Case {
        const char* text;
        int result;
        int value;  // when result is 0
    } cases[] = {
        { "42", 0, 42 },
        { "0x1F", 0, 31 },
        { "0X1f", 0, 31 },
        { "010", 0, 8 },
        { " -7", 0, -7 },
        { "2147483647", 0, INT_MAX },
        { "", -6, 0 },
        { "abc", -7, 0 },
        { "12 ", -7, 0 },
        { " ", -7, 0 },
        { "2147483648", -5, 0 },
        { "-2147483649", -4, 0 },
        { "99999999999999999999", -2, 0 },
        { "-99999999999999999999", -1, 0 },
    };
    for (const Case& c : cases) {
        // A failed parse must leave the caller's value as it was, so a default set beforehand
        // survives.
        int value = 1234;
        EXPECT_EQ(string_to_int(c.text, value), c.result) << '"' << c.text << '"';
        EXPECT_EQ(value, c.result == 0 ? c.value : 1234) << '"' << c.text << '"';
    }
}

// Registries, on lists of their own (the library's are swapped out).
class Registries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The swap installs the empty list and returns the old contents, which must be kept for
        // TearDown or later tests in this process would lose the library's own registrations.
        savedFactories = tyx::swapRegistryForTest<ItyxStorageControllerFactory*>({});
        savedClasses = tyx::swapRegistryForTest<_TYX_STORAGE_CONTROLLER_CLASS_METADATA>({});
    }
    void TearDown() override
    {
        tyx::swapRegistryForTest(std::move(savedFactories));
        tyx::swapRegistryForTest(std::move(savedClasses));
    }

    std::vector<ItyxStorageControllerFactory*> savedFactories;
    std::vector<_TYX_STORAGE_CONTROLLER_CLASS_METADATA> savedClasses;
};

bool claimNone(unsigned int, unsigned int, std::string&, bool, tyxStorageController** out)
{
    *out = nullptr;
    return false;
}

// Differs from claimNone so that the test can tell by the function's address which of two entries
// with the same name was kept.
bool claimAll(unsigned int, unsigned int, std::string&, bool, tyxStorageController** out)
{
    *out = nullptr;
    return true;
}

void refreshNothing() { }

TEST_F(Registries, AnEqualEntryReplacesTheEarlierOneAtTheEnd)
{
    EXPECT_TRUE(tyx::storageFactories().empty());
    tyxStorageControllerFactory first, second;
    // Constructing a manager object is what registers the entry. The list grows to first, second;
    // registering first again drops the earlier entry and appends it, giving second, first.
    tyxRegistryManager<ItyxStorageControllerFactory*> a(&first);
    tyxRegistryManager<ItyxStorageControllerFactory*> b(&second);
    tyxRegistryManager<ItyxStorageControllerFactory*> again(&first);
    EXPECT_EQ(tyx::storageFactories(), (std::vector<ItyxStorageControllerFactory*> { &second, &first }));

    using Classes = tyxRegistryManager<_TYX_STORAGE_CONTROLLER_CLASS_METADATA>;
    EXPECT_TRUE(Classes::_registryList().empty());
    Classes one({ "ClassOne", claimNone, refreshNothing });
    Classes two({ "ClassTwo", claimNone, refreshNothing });
    // Classes are equal when their names are equal, whatever their functions, so this entry takes
    // the place of the first ClassOne and moves behind ClassTwo.
    Classes replaced({ "ClassOne", claimAll, refreshNothing });
    const auto& list = Classes::_registryList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].className, "ClassTwo");
    EXPECT_EQ(list[1].className, "ClassOne");
    EXPECT_EQ(list[1].claimDevice, &claimAll);
    // Names differ only in case: both kept.
    Classes lower({ "classone", claimNone, refreshNothing });
    EXPECT_EQ(Classes::_registryList().size(), 3u);
}

TEST_F(Registries, TheGenericFactoryClaimsNoModel)
{
    // An empty tree in place of the machine's /sys, whose hosts could be
    // any controller of the catalogue.
    tyx::test::FakeSysfsTree tree;
    tyxStorageControllerFactory factory;
    EXPECT_TRUE(factory.getSupportedControllerModels().empty());
    std::vector<ItyxStorageController*> out;
    // Finding nothing is a success: 0 is returned and the output stays empty.
    EXPECT_EQ(factory.discoverControllers(out), 0);
    EXPECT_TRUE(out.empty());
}

}  // namespace
