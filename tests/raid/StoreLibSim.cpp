/*
 * Loads the simulated library at run time and hands tests its control functions through three
 * looked-up pointers. The constructor must find those pointers before it sends its first control
 * line, and it clears the binding's state so that each object starts afresh. If loading fails, the
 * pointers stay null: control then fails the test, query answers -1 and waitIdle answers false.
 */
#include "tests/raid/StoreLibSim.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>

#include "raid/internal/StoreLibSeam.h"

namespace tyx::test {

// The text begins with a line break, so control sends an empty line first, and that line has to be
// accepted too. The last volume lists member 99, for which there is no pd line.
const char* const twoControllers = R"(
controller id=0 serial=SV0A firmware=4.680.00-8527 subdevice=0x9363 pci=0000:18:00.0
controller id=1 serial=SV1B firmware=4.720.00-8218 subdevice=0x9361 pci=0000:86:00.0
pd ctrl=0 dev=8 slot=1 model="ST1200MM 0088" revision=N004 serial="WFK0 0001" protocol=2 blocksize=512 blocks=2344225968 state=0x18
pd ctrl=0 dev=9 slot=2 model="ST1200MM 0088" revision=N004 serial=WFK00002 protocol=2 blocksize=512 blocks=2344225968 state=0x18
enclosure ctrl=0 dev=252 slot=0 model=SEP serial=SEP0
pd ctrl=0 dev=10 slot=3 model=MZILT960HBHQ revision=MXV7 serial=S3X0003 protocol=2 media=1 blocksize=4096 blocks=234423126 state=0x14
pd ctrl=1 dev=20 slot=1 model=ST2000NM0135 revision=TNA5 serial=ZC10001 protocol=3 blocksize=512 blocks=3907029168 state=0x18
pd ctrl=1 dev=21 slot=2 model=ST2000NM0135 revision=TNA5 serial=ZC10002 protocol=3 blocksize=512 blocks=3907029168 state=0x11
ld ctrl=0 target=0 level=1 span=1 state=3 blocks=2344225968 guid=000102030405060708090a0b0c0d0e0f members=8,9
ld ctrl=0 target=1 level=0 span=1 state=3 blocks=234423126 guid=101112131415161718191a1b1c1d1e1f members=10
ld ctrl=1 target=0 level=1 span=2 state=2 blocks=3907029168 guid=202122232425262728292a2b2c2d2e2f members=20,21,99
)";

StoreLibSim::StoreLibSim()
{
    handle = dlopen("libstorelib.so", RTLD_NOW);
    if (handle == nullptr) {
        ADD_FAILURE() << "the simulated library is not on LD_LIBRARY_PATH: " << dlerror();
        return;
    }
    controlLine = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "StoreLibSimControl"));
    queryName = reinterpret_cast<long (*)(const char*)>(dlsym(handle, "StoreLibSimQuery"));
    waitForIdle = reinterpret_cast<int (*)(int)>(dlsym(handle, "StoreLibSimWaitIdle"));
    // These resets come only after a successful load; on failure the constructor has already
    // returned.
    resetStoreLibForTest();
    resetSubscriptionForTest();
    control("reset");
}

StoreLibSim::~StoreLibSim()
{
    // Waits up to ten seconds for pending work before the state below is reset. The result is
    // ignored, so a timeout does not fail the test.
    if (waitForIdle != nullptr)
        waitForIdle(10000);
    resetStoreLibForTest();
    resetSubscriptionForTest();
    // The library stays loaded, as in the daemon: its event thread never ends.
}

void StoreLibSim::control(const std::string& text)
{
    // A failed assertion leaves only this function; the calling test runs on, already marked as
    // failed.
    ASSERT_NE(controlLine, nullptr);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_EQ(controlLine(line.c_str()), 0) << line;
}

long StoreLibSim::query(const std::string& name)
{
    return queryName != nullptr ? queryName(name.c_str()) : -1;
}

bool StoreLibSim::waitIdle(int timeoutMs)
{
    return waitForIdle != nullptr && waitForIdle(timeoutMs) == 0;
}

}  // namespace tyx::test
