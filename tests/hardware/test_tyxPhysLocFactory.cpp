// The factory's choice, one process per test: by platform family with the
// Brin and Olvo stand-ins at hand, from two threads at once, and on Brin
// with no library, with one lacking loc_encode and with one whose
// loc_encode fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <latch>
#include <ostream>
#include <string>
#include <thread>

#include "hardware/tyxBrinPhysLocInterface.h"
#include "hardware/tyxMockPhysLocInterface.h"
#include "hardware/tyxOlvoPhysLocInterface.h"
#include "hardware/tyxPhysLocFactory.h"
#include "platform/loc/loc_standin.h"
#include "tests/hardware/PhysLocScenario.h"
#include "tests/support/ForwardingLoader.h"
#include "tests/support/LogCapture.h"

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;
using tyx::test::brinImage;
using tyx::test::CountingLoader;
using tyx::test::SmbiosBuilder;

namespace {

// Shared ending of the warning written when a chosen provider's library cannot be used. It
// includes the newline, so EndsWith matches the whole end of the line.
constexpr const char* fallbackWarning
    = "PL_FACT: Physical location will be reported by TYX as FFFFFFFFFFFFFFFF for all FRUs.\n";

// How often the stand-in has been loaded into this process; 0 when it is not loaded.
unsigned standInLoads()
{
    auto loads = reinterpret_cast<unsigned (*)()>(dlsym(RTLD_DEFAULT, "loc_standin_loads"));
    return loads != nullptr ? loads() : 0;
}

enum class Chosen { brin, olvo, fallback };

// One platform image and the provider it must lead to. The family text is compared only in the
// fallback case, where the warning quotes it; for the other rows it just records what the image
// holds.
struct Choice {
    const char* label;
    SmbiosBuilder image;
    std::string family;
    Chosen chosen;
    const char* ioSlotCode;  // of 0000:5d:00.0
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter in its
// messages; without it, a failing case would be described by a dump of raw bytes.
void PrintTo(const Choice& choice, std::ostream* out)
{
    *out << choice.label;
}

class PhysLocChoice : public ::testing::TestWithParam<Choice> { };

TEST_P(PhysLocChoice, IsMadeOnceByTheExactFamilyText)
{
    const Choice& c = GetParam();
    tyx::test::LogCapture log;
    tyx::test::startPlatform(c.image);
    // Lines from starting the platform are dropped, so the counts below cover the factory's choice
    // alone.
    log.clear();

    tyxPhysLocInterface* provider = tyxPhysLocFactory::getPhysLocInterface();
    switch (c.chosen) {
    case Chosen::brin:
        EXPECT_EQ(provider, tyxBrinPhysLocInterface::getInstance());
        EXPECT_TRUE(log.contains("BrinPL_INTF: Successfully loaded physical location library.\n"));
        break;
    case Chosen::olvo:
        EXPECT_EQ(provider, tyxOlvoPhysLocInterface::getInstance());
        EXPECT_TRUE(log.contains("OlvoPL_INTF: Successfully loaded physical location library.\n"));
        break;
    case Chosen::fallback:
        EXPECT_EQ(provider, tyxMockPhysLocInterface::getInstance());
        // Exactly one warning is allowed, and it quotes the family between brackets, so an empty
        // family shows as [].
        EXPECT_EQ(log.count("[WARNING] "), 1u);
        EXPECT_TRUE(log.contains("PL_FACT: Unable to determine platform type [" + c.family
            + "]. Physical location will be reported by TYX as FFFFFFFFFFFFFFFF for all FRUs.\n"));
        break;
    }
    EXPECT_EQ(standInLoads(), c.chosen == Chosen::fallback ? 0u : 1u);
    // The factory itself writes only when it falls back; on success the single line comes from the
    // provider.
    EXPECT_EQ(log.count("PL_FACT"), c.chosen == Chosen::fallback ? 1u : 0u);

    log.clear();
    // The second call must return the kept choice without loading or warning again. The log is
    // checked before the code is queried, since a provider writes lines of its own when it
    // encodes.
    EXPECT_EQ(tyxPhysLocFactory::getPhysLocInterface(), provider);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(provider->getPhysLocForIOSlot("0000:5d:00.0"), c.ioSlotCode);
}

// The rows around the known families show that the match is exact: a last digit of 2 instead of 1,
// or pid in lower case, falls back. The same slot gives different codes: Brin fills the fifth byte
// with its third field (01) and puts the fourth after it, while Olvo leaves that byte at A5 and
// puts its third field, 03, after it.
INSTANTIATE_TEST_SUITE_P(Families, PhysLocChoice,
    ::testing::Values(Choice { "Brin", brinImage(), "7311PID05050001", Chosen::brin, "000301010101A502" },
        Choice { "Olvo0101", tyx::test::olvoImage("7311PID06050101"), "7311PID06050101", Chosen::olvo,
            "00030101A503A502" },
        Choice { "Olvo0102", tyx::test::olvoImage("7311PID06050102"), "7311PID06050102", Chosen::olvo,
            "00030101A503A502" },
        Choice { "Unknown", SmbiosBuilder().systemInfo(1, "7311PID05050002"), "7311PID05050002",
            Chosen::fallback, "FFFFFFFFFFFFFFFF" },
        Choice { "OtherCase", SmbiosBuilder().systemInfo(1, "7311pid05050001"), "7311pid05050001",
            Chosen::fallback, "FFFFFFFFFFFFFFFF" },
        // No system record: the family is empty.
        Choice { "Empty", SmbiosBuilder().slot(2, "S r001u01p1i01", 0, 0x5d, 0x00), "", Chosen::fallback,
            "FFFFFFFFFFFFFFFF" }),
    [](const ::testing::TestParamInfo<Choice>& info) { return info.param.label; });

TEST(PhysLocThreads, TwoFirstCallersGetOneProviderAndOneLoad)
{
    tyx::test::LogCapture log;
    tyx::test::startPlatform(brinImage());
    // Counts open calls at the loader, while standInLoads below counts loads seen by the library
    // itself. A second dlopen of a loaded library would raise only the first count.
    CountingLoader loader;

    // Holds each thread until both have arrived, so that their first calls to the factory overlap
    // as closely as possible.
    std::latch start(2);
    tyxPhysLocInterface* chosen[2] = {};
    std::string codes[2];
    auto ask = [&](int i) {
        start.arrive_and_wait();
        chosen[i] = tyxPhysLocFactory::getPhysLocInterface();
        // Each thread uses its provider at once. A provider handed out before its library was
        // ready would answer with the FFFFFFFFFFFFFFFF code here.
        codes[i] = chosen[i]->getPhysLocForIOSlot("0000:5d:00.0");
    };
    // Each thread writes only its own array elements, and they are read after both joins, so the
    // arrays need no lock.
    std::thread first(ask, 0), second(ask, 1);
    first.join();
    second.join();

    EXPECT_EQ(chosen[0], tyxBrinPhysLocInterface::getInstance());
    EXPECT_EQ(chosen[1], chosen[0]);
    EXPECT_EQ(loader.opens, 1);
    EXPECT_EQ(standInLoads(), 1u);
    EXPECT_EQ(codes[0], "000301010101A502");
    EXPECT_EQ(codes[1], "000301010101A502");
}

// A Brin platform on which libbrinloc.so cannot be found by the dynamic linker. The log is cleared
// after the start, so the tests see only the lines of the choice.
class BrinWithoutLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        tyx::test::startPlatform(brinImage());
        log.clear();
    }
    tyx::test::LogCapture log;
};

TEST_F(BrinWithoutLibrary, OneErrorAndOneWarningThenTheFallbackForGood)
{
    tyxPhysLocInterface* provider = tyxPhysLocFactory::getPhysLocInterface();
    EXPECT_EQ(provider, tyxMockPhysLocInterface::getInstance());
    // ElementsAre fixes both number and order: the provider's error with the linker's own text,
    // then the factory's warning, and nothing else.
    EXPECT_THAT(log.lines(),
        ElementsAre(
            AllOf(StartsWith("[ERROR] "),
                EndsWith("BrinPL_INTF: Failed to load physical location library [libbrinloc.so]: "
                         "(libbrinloc.so: cannot open shared object file: No such file or directory)\n")),
            AllOf(StartsWith("[WARNING] "), EndsWith(fallbackWarning))));

    log.clear();
    tyx::test::expectAnswers(*provider,
        {
            { "I/O slot", [](tyxPhysLocInterface& p) { return p.getPhysLocForIOSlot("0000:5d:00.0"); },
                "FFFFFFFFFFFFFFFF" },
            { "slot", [](tyxPhysLocInterface& p) { return p.getPCIeSlotForIOSlot("0000:5d:00.0"); }, "0" },
            { "same chassis",
                [](tyxPhysLocInterface& p) {
                    // The answer is a number, turned into text to fit the table of expected
                    // strings.
                    return std::to_string(
                        p.checkPCIDevicesLocatedInSameChassis("0000:5d:00.0", "0000:5e:00.0"));
                },
                "-3" },
        });
    // The failed load is not tried again: the fallback stays chosen, and neither the queries nor
    // this call write a line.
    EXPECT_EQ(tyxPhysLocFactory::getPhysLocInterface(), provider);
    EXPECT_EQ(log.text(), "");

    // The Brin provider is still reachable: it answers no code, and a
    // second Initialize finds its lock free.
    tyxBrinPhysLocInterface* brin = __tyxBrinPhysLocInterface__getInstance();
    EXPECT_EQ(brin->getPhysLocForIOSlot("0000:5d:00.0"), "FFFFFFFFFFFFFFFF");
    EXPECT_TRUE(log.contains("Physical location library is not loaded. (PCI address [0000:5d:00.0])"));
    EXPECT_FALSE(brin->Initialize());
}

// The level decides only what is written. With warnings suppressed the factory must still choose
// the mock, and the provider's error must still appear.
TEST_F(BrinWithoutLibrary, AtErrorLevelTheFallbackComesWithoutTheWarning)
{
    log.logger().updateLogLevel(CoreLogging::LOG_LEVEL_ERROR);
    EXPECT_EQ(tyxPhysLocFactory::getPhysLocInterface(), tyxMockPhysLocInterface::getInstance());
    EXPECT_EQ(log.count("BrinPL_INTF: Failed to load physical location library [libbrinloc.so]"), 1u);
    EXPECT_FALSE(log.contains("PL_FACT"));
}

TEST(BrinWithoutEncode, TheLibraryIsClosedAndNoEntryPointIsKept)
{
    tyx::test::LogCapture log;
    tyx::test::startPlatform(brinImage());
    log.clear();

    EXPECT_EQ(tyxPhysLocFactory::getPhysLocInterface(), tyxMockPhysLocInterface::getInstance());
    // The library opens but lacks one of the two functions the provider needs, which counts as a
    // failed load and leads to the fallback.
    EXPECT_TRUE(log.contains(" PL_INTF: Failed to find address of symbol [loc_encode]: ("));
    EXPECT_TRUE(log.contains("undefined symbol: loc_encode)\n"));
    EXPECT_TRUE(log.contains(fallbackWarning));
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is still resident, so null
    // shows that the provider closed it after the failed lookup.
    EXPECT_EQ(dlopen("libbrinloc.so", RTLD_LAZY | RTLD_NOLOAD), nullptr);

    // loc_init_data was found first; it must not be called into the closed library.
    EXPECT_EQ(
        __tyxBrinPhysLocInterface__getInstance()->getPhysLocForIOSlot("0000:5d:00.0"), "FFFFFFFFFFFFFFFF");
    EXPECT_TRUE(log.contains("Physical location library is not loaded. (PCI address [0000:5d:00.0])"));
}

// A library that loads but fails on every encode is not a load failure: the factory keeps Brin,
// and each query answers with the not-available code by itself.
TEST(BrinEncodeFails, TheProviderIsKeptAndEveryCodeIsNotAvailable)
{
    tyx::test::LogCapture log;
    tyx::test::startPlatform(brinImage());

    tyxPhysLocInterface* provider = tyxPhysLocFactory::getPhysLocInterface();
    ASSERT_EQ(provider, tyxBrinPhysLocInterface::getInstance());
    EXPECT_EQ(provider->getPhysLocForIOSlot("0000:5d:00.0"), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(provider->getPhysLocForChassisDriveSlot("0000:60:00.0", 7), "FFFFFFFFFFFFFFFF");
    // The bracket lists the four Brin fields as numbers, with the bay as the fourth (7), followed
    // by the extra as text (05).
    EXPECT_TRUE(log.contains("Failed to encode physical location for PCI address [0000:60:00.0]. (2748) "
                             "[1, 1, 1, 7, 05]"));
    // Starts at 0, so the check shows that the library's result was really written through the
    // pointer.
    loc_rtn_t rtn = 0;
    tyxBrinPhysLocInterface::getInstance()->physlocEncode("x", { "001", "01", "1", "01" }, 3, &rtn, "NA");
    EXPECT_EQ(rtn, LOC_STANDIN_FAILURE);
}

}  // namespace
