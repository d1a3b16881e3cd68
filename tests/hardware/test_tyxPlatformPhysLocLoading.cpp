// Loading and unloading of the platform library, on a scripted loader:
// what a provider keeps after each failure, and the texts it logs.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "hardware/internal/DynamicLoaderSeam.h"
#include "hardware/tyxBrinPhysLocInterface.h"
#include "tests/support/LogCapture.h"

namespace {

// File-wide because the fakes are called through plain function pointers, which cannot carry a
// test object. The fixture sets it back to 0 before each test.
int initDataCalls = 0;

void fakeInitData(loc_data_t* record, int)
{
    ++initDataCalls;
    std::memset(record, 0, sizeof *record);
}

// The value has a leading zero and sixteen different digits, so a dropped zero or swapped bytes
// would show in the resulting text.
loc_rtn_t fakeEncode(loc_data_t*, uint64_t* code)
{
    *code = 0x0123456789ABCDEF;
    return 0;
}

// Answers the loader calls from a script; its error text is given out once,
// as dlerror does.
class ScriptedLoader final : public tyx::DynamicLoader {
public:
    // Installs itself for its lifetime and withdraws in the destructor, so the seam never keeps a
    // pointer to a destroyed object. Only one can be in force at a time.
    ScriptedLoader() { tyx::setDynamicLoader(this); }
    ~ScriptedLoader() override { tyx::setDynamicLoader(nullptr); }

    void* open(const char* file, int flags) override
    {
        ++opens;
        openedFile = file;
        openFlags = flags;
        if (!opensFine)
            pendingError = failureText;
        return opensFine ? handle : nullptr;
    }
    void* symbol(void* from, const char* name) override
    {
        // The provider must look symbols up in the handle that open returned, not in a global
        // scope.
        EXPECT_EQ(from, handle);
        auto found = symbols.find(name);
        if (found != symbols.end())
            return found->second;
        pendingError = failureText;
        return nullptr;
    }
    int close(void* closing) override
    {
        EXPECT_EQ(closing, handle);
        ++closes;
        return 0;
    }
    // Returns the pending text and clears it in one step, so a second read gives null.
    const char* error() override { return std::exchange(pendingError, nullptr); }

    static std::map<std::string, void*> bothSymbols()
    {
        return { { "loc_init_data", reinterpret_cast<void*>(&fakeInitData) },
            { "loc_encode", reinterpret_cast<void*>(&fakeEncode) } };
    }

    bool opensFine = true;
    std::map<std::string, void*> symbols = bothSymbols();
    const char* failureText = "scripted failure";
    const char* pendingError = nullptr;
    // Any non-null address serves as a handle; this one belongs to the object and is only
    // compared, never followed.
    void* handle = &opens;
    int opens = 0;
    int closes = 0;
    std::string openedFile;
    int openFlags = 0;
};

// A provider object of its own, loading a file of the test's choice.
class TestProvider : public tyxBrinPhysLocInterface {
public:
    std::string getPhysLocLibraryName() override { return "libtest-loc.so"; }
    // Makes the inherited handle readable, so tests can tell a forgotten library from a closed
    // one.
    void* handle() const { return libHandle; }
};

class PhysLocLoading : public ::testing::Test {
protected:
    void SetUp() override { initDataCalls = 0; }

    // Encodes four fields; the result and what rtn received.
    std::pair<std::string, loc_rtn_t> encode()
    {
        // A starting value unlike the expected results, so an rtn that was never written would be
        // noticed.
        loc_rtn_t rtn = 12345;
        std::string code = provider.physlocEncode("0000:5d:00.0", { "001", "01", "1", "01" }, 3, &rtn, "NA");
        return { code, rtn };
    }

    tyx::test::LogCapture log;
    ScriptedLoader loader;
    // Declared after the loader and therefore destroyed before it, so the loader is still
    // installed while the provider is torn down.
    TestProvider provider;
};

TEST_F(PhysLocLoading, LoadsTheNamedLibraryOnceAndEncodesThroughItsOwnEntryPoints)
{
    ASSERT_TRUE(provider.Initialize());
    EXPECT_EQ(loader.openedFile, "libtest-loc.so");
    EXPECT_EQ(loader.openFlags, RTLD_LAZY | RTLD_GLOBAL);
    EXPECT_TRUE(log.contains("BrinPL_INTF: Successfully loaded physical location library.\n"));
    // A repeated Initialize reports success without opening again: opens stays at 1.
    EXPECT_TRUE(provider.Initialize());
    EXPECT_EQ(loader.opens, 1);

    // The class's singleton has no entry points; this object has its own.
    EXPECT_EQ(encode(), std::make_pair(std::string("0123456789ABCDEF"), loc_rtn_t { 0 }));
    EXPECT_EQ(initDataCalls, 1);
}

TEST_F(PhysLocLoading, AFailedLookupClosesTheLibraryAndForgetsTheEntryPointFoundFirst)
{
    // Both lookups are made to fail in turn. With loc_encode missing, loc_init_data has already
    // been found, which is the case where a stale pointer could remain.
    for (const char* missing : { "loc_init_data", "loc_encode" }) {
        loader.symbols = ScriptedLoader::bothSymbols();
        loader.symbols.erase(missing);
        // Provider and loader are shared by both rounds, so the counts start again from 0 for each
        // missing name.
        loader.opens = loader.closes = 0;
        initDataCalls = 0;
        log.clear();
        EXPECT_FALSE(provider.Initialize());
        EXPECT_TRUE(log.contains(std::string(" PL_INTF: Failed to find address of symbol [") + missing
            + "]: (scripted failure)\n"));
        EXPECT_EQ(loader.closes, 1);
        EXPECT_EQ(provider.handle(), nullptr);

        EXPECT_EQ(encode(),
            std::make_pair(std::string("FFFFFFFFFFFFFFFF"), tyxPlatformPhysLocInterface::notLoadedResult));
        EXPECT_TRUE(log.contains("Physical location library is not loaded. (PCI address [0000:5d:00.0])"));
        // A count of 0 shows that encode stopped before the library: the pointer found first was
        // not called.
        EXPECT_EQ(initDataCalls, 0);

        // The lock was given back: a second attempt loads again.
        EXPECT_FALSE(provider.Initialize());
        // The count includes the first attempt of this round, so 2 means the second one really
        // reached the loader.
        EXPECT_EQ(loader.opens, 2);
    }
}

TEST_F(PhysLocLoading, AFailedOpenKeepsNoHandleAndGivesTheLockBack)
{
    loader.opensFine = false;
    EXPECT_FALSE(provider.Initialize());
    EXPECT_TRUE(log.contains(
        "BrinPL_INTF: Failed to load physical location library [libtest-loc.so]: (scripted failure)\n"));
    EXPECT_EQ(provider.handle(), nullptr);
    // A failed open gives no handle, so there is nothing to close.
    EXPECT_EQ(loader.closes, 0);
    EXPECT_FALSE(provider.Initialize());
    EXPECT_EQ(loader.opens, 2);
}

TEST_F(PhysLocLoading, AMissingLoaderTextIsPrintedAsAFixedText)
{
    // The loader may have no error text. The message must then say (unknown) instead of using a
    // null pointer, both after a failed open and after a failed lookup.
    loader.failureText = nullptr;
    // A stale text from before the load is not taken for the load's own.
    loader.pendingError = "stale text";
    loader.opensFine = false;
    EXPECT_FALSE(provider.Initialize());
    EXPECT_TRUE(log.contains("Failed to load physical location library [libtest-loc.so]: (unknown)\n"));

    loader.opensFine = true;
    loader.symbols.erase("loc_encode");
    EXPECT_FALSE(provider.Initialize());
    EXPECT_TRUE(log.contains("Failed to find address of symbol [loc_encode]: (unknown)\n"));
    EXPECT_FALSE(log.contains("stale text"));
}

TEST_F(PhysLocLoading, UnInitializeClosesTheLibraryAndForgetsBothEntryPoints)
{
    ASSERT_TRUE(provider.Initialize());
    provider.UnInitialize();
    EXPECT_EQ(loader.closes, 1);
    EXPECT_EQ(provider.handle(), nullptr);
    EXPECT_EQ(encode().first, "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(initDataCalls, 0);
    // With no handle left, a second UnInitialize does nothing: closes stays at 1.
    provider.UnInitialize();
    EXPECT_EQ(loader.closes, 1);
}

// The field count is judged first, with its own line and result.
TEST_F(PhysLocLoading, AWrongFieldCountIsReportedBeforeAMissingLibrary)
{
    // Initialize is not called here, so both faults are present: one field instead of four, and no
    // library. Only the field count may be reported, with result 1.
    loc_rtn_t rtn = 0;
    EXPECT_EQ(provider.physlocEncode("0000:5d:00.0", { "001" }, 3, &rtn, "NA"), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(rtn, 1u);
    EXPECT_TRUE(
        log.contains("Failed to determine physical location for PCI address [0000:5d:00.0]. (1, [001])"));
    EXPECT_FALSE(log.contains("not loaded"));
}

}  // namespace
