#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "resources/HbaApi.h"
#include "resources/internal/HbaLoaderSeam.h"
#include "tests/support/FakeHbaLibraries.h"
#include "tests/support/ForwardingLoader.h"

namespace {

using tyx::test::FakeHbaLibraries;

// The system's loader, with every open and close written down.
class RecordingLoader : public tyx::test::ForwardingLoader {
public:
    void* open(const char* file, int flags) override
    {
        // Noted before the attempt, so failed opens are in the list too, while `live` gets only
        // handles that exist.
        opened.push_back(file);
        EXPECT_EQ(flags, RTLD_LAZY | RTLD_LOCAL) << file;
        void* handle = ForwardingLoader::open(file, flags);
        // dlopen returns the same handle for a library that is already open, so opens are counted
        // per handle instead of kept in a set.
        if (handle != nullptr)
            ++live[handle];
        return handle;
    }
    int close(void* handle) override
    {
        ++closes;
        // dlclose(NULL) would crash glibc; never hand one over.
        EXPECT_NE(handle, nullptr);
        if (handle == nullptr)
            return -1;
        // A close without a matching open takes the count below zero and so lowers balance().
        --live[handle];
        return ForwardingLoader::close(handle);
    }

    // Opens minus closes of all libraries.
    int balance() const
    {
        int sum = 0;
        for (const auto& [handle, count] : live)
            sum += count;
        return sum;
    }

    // Paths in the order of the calls, including those that failed to open.
    std::vector<std::string> opened;
    std::map<void*, int> live;
    // Counts calls, a null handle included. It stands apart from `live`, so a test can set it back
    // to zero without upsetting the balance.
    int closes = 0;
};

// Scenario text for one adapter with one port. The node and port numbers are the same for each
// adapter, so tests tell adapters apart by name; `extra` adds further settings such as a handle
// line.
std::string adapter(const std::string& name, const std::string& extra = "")
{
    return "adapter " + name + "\n  node 20:00:00:10:9b:1a:2b:3c\n  port 10:00:00:10:9b:1a:2b:3c online\n"
        + extra;
}

std::string adapterName(HBA_UINT32 index)
{
    // Room for 255 characters and the terminator. The zero fill makes a failed call return an
    // empty name instead of stray bytes.
    char name[256] = {};
    EXPECT_EQ(HBA_GetAdapterName(index, name), HBA_STATUS_OK);
    return name;
}

// Through a library that offers no close, attributes or port attributes
// function ("null 7 8 9"): 2 from the two with a result, the caller's record
// untouched, and the close does nothing.
void expectCloseAndAttributesNotOffered(HBA_HANDLE handle)
{
    HBA_PORTATTRIBUTES port;
    // A known pattern in each byte: a 32-bit field that nobody wrote reads 0x5A5A5A5A.
    std::memset(&port, 0x5A, sizeof port);
    EXPECT_EQ(HBA_GetAdapterPortAttributes(handle, 0, &port), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(port.PortState, 0x5A5A5A5Au);
    HBA_ADAPTERATTRIBUTES attributes {};
    EXPECT_EQ(HBA_GetAdapterAttributes(handle, &attributes), HBA_STATUS_ERROR_NOT_SUPPORTED);
    // The close gives no result to check, so both callers look at a library's close counter
    // afterwards.
    HBA_CloseAdapter(handle);
}

// The list starts as a in slot 0 and b in slot 1, and tests that need another one replace it
// before a load. Members are destroyed in reverse order, so the recording loader outlives the
// fakes.
class HbaLoader : public ::testing::Test {
protected:
    void SetUp() override { fakes.list("ab"); }

    RecordingLoader loader;
    FakeHbaLibraries fakes;
};

// Three outcomes are told apart: counted, refused and closed, and not counted yet left open. The
// last is why `closed` is a column of its own and not the opposite of `counted`.
TEST_F(HbaLoader, RegistrationDecidesWhetherALibraryCounts)
{
    struct Case {
        const char* what;
        const char* section;
        bool counted;
        bool closed;  // by the loader, after a failed registration
        // Calls of the vendor's load function. Version 0 is refused before that call and gives 0;
        // a load function that fails has been called and gives 1.
        unsigned loads;
    } cases[] = {
        { "registered, version 1, loaded", "", true, false, 1 },
        { "registration fails", "register 1\n", false, true, 0 },
        { "version 0", "version 0\n", false, true, 0 },
        { "the load function fails", "load 3\n", false, true, 1 },
        { "no version function: never loaded, never closed", "null 1\n", false, false, 0 },
        { "no load function: the same", "null 2\n", false, false, 0 },
        { "no count function", "null 4\n", false, false, 1 },
        { "no name function", "null 5\n", false, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The loader's slots outlive a case. Without the reset, a library registered by the case
        // before could still be counted.
        tyx::hba::resetLoaderForTest();
        // b registers without adapters, so the number found below comes from a alone.
        fakes.scenario(std::string("[a]\n") + c.section + adapter("a-0") + "[b]\n");
        // Set back after the reset, so that closes made by the reset are not charged to this case.
        loader.closes = 0;
        // Taken as a starting value, because only the difference belongs to this case.
        unsigned loadsBefore = fakes.calls('a').loads;
        ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
        EXPECT_EQ(HBA_GetNumberOfAdapters(), c.counted ? 1u : 0u);
        EXPECT_EQ(loader.closes, c.closed ? 1 : 0);
        EXPECT_EQ(fakes.calls('a').loads - loadsBefore, c.loads);
    }
}

TEST_F(HbaLoader, SlotsFollowTheListAndAdaptersTheirLibraries)
{
    // Three lines give three slots: the missing library 0, a 1 and b 2. Adapters are numbered
    // across the libraries in that order, a's two first and then b's two.
    fakes.listText("missing\t/nonexistent/libnone.so\nfakea\t" + FakeHbaLibraries::library('a') + "\nfakeb\t"
        + FakeHbaLibraries::library('b') + "\n");
    fakes.scenario(
        "[a]\n" + adapter("a-0") + adapter("shared") + "[b]\n" + adapter("b-0") + adapter("shared"));
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 4u);
    EXPECT_EQ(adapterName(0), "a-0");
    EXPECT_EQ(adapterName(1), "shared");
    EXPECT_EQ(adapterName(2), "b-0");
    EXPECT_EQ(adapterName(3), "shared");
    char name[256] = "untouched";
    EXPECT_EQ(HBA_GetAdapterName(4, name), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_STREQ(name, "untouched");

    // The missing library keeps slot 0: the first loaded one is slot 1.
    char a0[] = "a-0";
    HBA_HANDLE handle = HBA_OpenAdapter(a0);
    EXPECT_EQ(handle >> 16, 1u);
    // The lower half is the vendor's own handle, 0x100 for a's first adapter, so the whole handle
    // reads 0x00010100.
    EXPECT_EQ(handle & 0xFFFF, 0x100u);
    // A name two libraries report opens through the first.
    char shared[] = "shared";
    EXPECT_EQ(HBA_OpenAdapter(shared) >> 16, 1u);
    // No open reached b, so the search ended at the first library that reports the name.
    EXPECT_EQ(fakes.calls('b').opens, 0u);

    char path[256] = {};
    HBA_HANDLE vendorHandle = 0;
    // The index is that of an adapter, not of a slot. Here b-0 is adapter 2 and b also sits in
    // slot 2; LibraryPathBeyondTheAdaptersCopiesNothing tells the two apart.
    EXPECT_NE(HBA_GetLibraryPath(2, path, &vendorHandle), nullptr);
    EXPECT_EQ(path, FakeHbaLibraries::library('b'));
    char unknown[] = "nobody";
    EXPECT_EQ(HBA_OpenAdapter(unknown), 0u);
}

TEST_F(HbaLoader, HandlesAreCheckedAndCallsGoToTheLastOpenedAdapter)
{
    fakes.scenario("[a]\n" + adapter("a-0") + adapter("a-1") + "[b]\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
    char a0[] = "a-0", a1[] = "a-1";
    HBA_HANDLE first = HBA_OpenAdapter(a0);
    HBA_HANDLE second = HBA_OpenAdapter(a1);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    HBA_ADAPTERATTRIBUTES attributes {};
    // Called with the handle of a-0, yet the vendor sees 0x101, that of a-1: the slot half picks
    // the library, and the library's last open picks the adapter.
    EXPECT_EQ(HBA_GetAdapterAttributes(first, &attributes), HBA_STATUS_OK);
    // The library's stored vendor handle is that of its last open.
    EXPECT_EQ(fakes.calls('a').last_handle, 0x101u);

    // Starts at a value no check expects, so the 32 read below proves that the slot number is
    // written even when the handle is refused.
    HBA_UINT32 library = 99;
    HBA_HANDLE vendorHandle = 0;
    // Slots run from 0 to 31. Slot 32 lies outside the table and makes the handle invalid, while
    // slot 5 is inside it but empty and gives the plain error.
    EXPECT_EQ(HBA_CheckLibrary(32u << 16, &library, &vendorHandle), HBA_STATUS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(library, 32u);
    EXPECT_EQ(HBA_GetAdapterAttributes(32u << 16, &attributes), HBA_STATUS_ERROR_INVALID_HANDLE);
    // Slot 1 (libfakehba_b) has no adapter but is loaded; slot 5 is not.
    EXPECT_EQ(HBA_CheckLibrary(5u << 16, &library, &vendorHandle), HBA_STATUS_ERROR);
    HBA_PORTATTRIBUTES port {};
    EXPECT_EQ(HBA_GetAdapterPortAttributes(5u << 16, 0, &port), HBA_STATUS_ERROR);
    unsigned closes = fakes.calls('a').closes;
    HBA_CloseAdapter(5u << 16);
    // The close has no result, so the unchanged counter shows that a was not closed in place of
    // the empty slot.
    EXPECT_EQ(fakes.calls('a').closes, closes);
}

TEST_F(HbaLoader, MissingEntryPointsReportNotSupportedAndTouchNothing)
{
    fakes.scenario("[a]\nnull 7 8 9\n" + adapter("a-0") + "[b]\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    char a0[] = "a-0";
    HBA_HANDLE handle = HBA_OpenAdapter(a0);
    ASSERT_NE(handle, 0u);
    expectCloseAndAttributesNotOffered(handle);
    // Functions the stand-in never offers.
    EXPECT_EQ(HBA_GetPortStatistics(handle, 0, nullptr), HBA_STATUS_ERROR_NOT_SUPPORTED);
    // Null buffers are enough here: the missing function is reported before anything could be
    // written to them.
    EXPECT_EQ(HBA_SendReportLUNs(handle, HBA_WWN {}, nullptr, 0, nullptr, 0), HBA_STATUS_ERROR_NOT_SUPPORTED);
    HBA_RefreshInformation(handle);
    // Neither the close nor the refresh ended in the library's close function.
    EXPECT_EQ(fakes.calls('a').closes, 0u);
}

// Registration has to start from an empty function record. Otherwise slot 0 would still hold a's
// close, attributes and port functions, and calls with b's handle would land in a.
TEST_F(HbaLoader, ASlotRegisteredAgainKeepsNoneOfItsEarlierFunctions)
{
    // b offers fewer functions, and writes only those into the record.
    fakes.scenario("[a]\n" + adapter("a-0") + "[b]\nsparse\nnull 7 8 9\n" + adapter("b-0"));
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
    // b takes slot 0, where a registered all of its functions.
    fakes.list("b");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    char b0[] = "b-0";
    HBA_HANDLE handle = HBA_OpenAdapter(b0);
    // The checks below prove something only for the slot that a used before.
    ASSERT_EQ(handle >> 16, 0u);
    expectCloseAndAttributesNotOffered(handle);
    fakehba_calls a = fakes.calls('a');
    // One sum for the three functions: a single stray call into a makes it nonzero.
    EXPECT_EQ(a.ports + a.attributes + a.closes, 0u);
}

TEST_F(HbaLoader, AnOpenWhoseHandleWouldReadZeroStillSucceeds)
{
    // Slot 0 joined with the lower half of 0x10000 would be 0, which callers take for a failed
    // open. The handle returned must therefore be nonzero and still name slot 0.
    fakes.scenario("[a]\n" + adapter("a-0", "  handle 0x10000\n") + adapter("a-1", "  handle 0\n") + "[b]\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
    char a0[] = "a-0", a1[] = "a-1";
    HBA_HANDLE handle = HBA_OpenAdapter(a0);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(handle >> 16, 0u);
    HBA_ADAPTERATTRIBUTES attributes {};
    EXPECT_EQ(HBA_GetAdapterAttributes(handle, &attributes), HBA_STATUS_OK);
    // The vendor gets its full handle back, not the 16 bits that would fit in the caller's.
    EXPECT_EQ(fakes.calls('a').last_handle, 0x10000u);
    HBA_CloseAdapter(handle);
    EXPECT_EQ(fakes.calls('a').open_adapters, 0);
    // A vendor open that fails stays a failure.
    EXPECT_EQ(HBA_OpenAdapter(a1), 0u);
}

TEST_F(HbaLoader, LibraryPathBeyondTheAdaptersCopiesNothing)
{
    fakes.scenario("[a]\n" + adapter("a-0") + "[b]\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    char path[256] = "untouched";
    HBA_HANDLE vendorHandle = 7;
    // b is loaded in slot 1 but has no adapter, so adapter index 1 is already past the end; 64 is
    // past the whole table. Neither call may write to the path or the handle.
    EXPECT_EQ(HBA_GetLibraryPath(1, path, &vendorHandle), nullptr);
    EXPECT_EQ(HBA_GetLibraryPath(64, path, &vendorHandle), nullptr);
    EXPECT_STREQ(path, "untouched");
    EXPECT_EQ(vendorHandle, 7u);
}

TEST_F(HbaLoader, ALoadedLibraryThatCannotBeOpenedAgainKeepsItsHandle)
{
    fakes.list("a");
    fakes.scenario("[a]\n" + adapter("a-0"));
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    // The slot's library is gone from the list's path in the next pass.
    fakes.listText("fakea\t/nonexistent/libfakehba_a.so\n");
    // A listed library that fails to open does not make the pass fail.
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 1u);
    char path[256] = {};
    HBA_HANDLE vendorHandle = 0;
    EXPECT_NE(HBA_GetLibraryPath(0, path, &vendorHandle), nullptr);
    EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
    // Opened once, closed once: the failed opening left no null handle.
    EXPECT_EQ(loader.closes, 1);
    EXPECT_EQ(loader.balance(), 0);
}

TEST_F(HbaLoader, ListThatCannotBeReadChangesNothing)
{
    fakes.scenario("[a]\n" + adapter("a-0") + "[b]\n" + adapter("b-0"));
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    fakes.removeList();
    // An equal count after the failed load shows that it ended before any registration of a.
    unsigned registers = fakes.calls('a').registers;
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR);
    EXPECT_EQ(fakes.calls('a').registers, registers);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 2u);
}

TEST_F(HbaLoader, OnlyTheSlotsOfTheListLastReadCount)
{
    fakes.scenario("[a]\n" + adapter("a-0") + "[b]\n" + adapter("b-0") + adapter("b-1"));
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 3u);
    char b0[] = "b-0";
    HBA_HANDLE inSlot1 = HBA_OpenAdapter(b0);
    ASSERT_EQ(inSlot1 >> 16, 1u);

    // The first line goes while the libraries are loaded: b moves to slot 0,
    // and slot 1 keeps its earlier registration, uncounted.
    fakes.list("b");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    // Two and not four: counting slot 1 as well would list b-0 and b-1 a second time.
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
    EXPECT_EQ(adapterName(0), "b-0");
    EXPECT_EQ(adapterName(1), "b-1");
    EXPECT_EQ(HBA_OpenAdapter(b0) >> 16, 0u);
    HBA_UINT32 library = 0;
    HBA_HANDLE vendorHandle = 7;
    EXPECT_EQ(HBA_CheckLibrary(inSlot1, &library, &vendorHandle), HBA_STATUS_ERROR);
    EXPECT_EQ(library, 1u);
    // The slot number is written on this error, but the vendor handle is left alone.
    EXPECT_EQ(vendorHandle, 7u);
    HBA_ADAPTERATTRIBUTES attributes {};
    unsigned calls = fakes.calls('b').attributes;
    EXPECT_EQ(HBA_GetAdapterAttributes(inSlot1, &attributes), HBA_STATUS_ERROR);
    EXPECT_EQ(fakes.calls('b').attributes, calls);

    // A list that cannot be read keeps the count of the last one read.
    fakes.removeList();
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 2u);

    // Slot 1 is still loaded: released with slot 0.
    EXPECT_EQ(loader.closes, 0);
    EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_OK);
    // The first pass registered b in slot 1 and the second in slot 0, so its free function runs
    // once for each slot.
    EXPECT_EQ(fakes.calls('b').frees, 2u);
    EXPECT_EQ(loader.closes, 2);
}

TEST_F(HbaLoader, FreeLibraryReleasesEveryLoadedLibrary)
{
    fakes.scenario("[a]\n" + adapter("a-0") + "[b]\n" + adapter("b-0"));
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
    EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(fakes.calls('a').frees, 1u);
    EXPECT_EQ(fakes.calls('b').frees, 1u);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
    EXPECT_EQ(loader.balance(), 0);
    // The version is answered without any library loaded.
    EXPECT_EQ(HBA_GetVersion(), 1u);
}

TEST_F(HbaLoader, TablesHoldAtMost32LibrariesAnd64Adapters)
{
    std::string text;
    for (int i = 0; i < 32; ++i)
        text += "missing" + std::to_string(i) + "\t/nonexistent/lib" + std::to_string(i) + ".so\n";
    fakes.listText(text + "fakea\t" + FakeHbaLibraries::library('a') + "\n");
    std::string many = "[a]\n";
    for (int i = 0; i < 70; ++i)
        many += adapter("a-" + std::to_string(i));
    fakes.scenario(many);
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(loader.opened.size(), 32u);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);

    fakes.list("a");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    // Of the 70 adapters offered the first 64 are kept, so the last entry is a-63.
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 64u);
    EXPECT_EQ(adapterName(63), "a-63");
}

TEST_F(HbaLoader, AdapterNamesAreKeptWholeUpTo255Characters)
{
    const std::string longName(200, 'L');
    const std::string overLong(300, 'O');
    fakes.scenario("[a]\n" + adapter(longName) + adapter(overLong) + "[b]\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 2u);
    EXPECT_EQ(adapterName(0), longName);
    // The vendor filled all 256 bytes: the entry ends after 255.
    EXPECT_EQ(adapterName(1), overLong.substr(0, 255));
    // HBA_OpenAdapter takes a writable char pointer, so the name is copied with its terminator.
    std::vector<char> name(longName.begin(), longName.end());
    name.push_back('\0');
    EXPECT_NE(HBA_OpenAdapter(name.data()), 0u);
}

TEST_F(HbaLoader, APathThatFiltersToNothingIsNeverOpened)
{
    fakes.listText("quoted\t\"\r\nfakea\t" + FakeHbaLibraries::library('a') + "\n");
    fakes.scenario("[a]\n" + adapter("a-0"));
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    // The whole list of opens is compared, so an attempt with the empty path would show as an
    // extra entry.
    EXPECT_EQ(loader.opened, std::vector<std::string> { FakeHbaLibraries::library('a') });
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    char a0[] = "a-0";
    // The unopened line still holds slot 0, which leaves slot 1 for a.
    EXPECT_EQ(HBA_OpenAdapter(a0) >> 16, 1u);
}

}  // namespace
