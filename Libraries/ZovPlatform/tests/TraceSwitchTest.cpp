/*
 * Checks how trace switches are read from the registry, the key class used for such readings, and
 * the formatting of trace lines. Each fixture test gets its own registry root in a temporary
 * directory, named by an environment variable, so that tests neither see each other's keys nor
 * touch real ones. Values are written through RegistryKey and read back through ReadTraceSwitch or
 * CRegistryKey; a switch that cannot be read counts as 0.
 */
#include "Zov/Platform/TraceSwitch.h"

#include "TestSupport.h"
#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Zov::Platform;
using namespace Zov::Platform::Testing;

namespace {

// dir_ must stay declared before root_: members are initialised in order of declaration, and root_
// takes its path from dir_. They are destroyed in reverse, so the variable's holder goes before
// the directory.
class TraceSwitchTest : public ::testing::Test {
protected:
    TempDir dir_;
    ScopedEnv root_{"ZOV_REGISTRY", (dir_.Path() / "registry").string()};

    // A failing ASSERT leaves only this helper, not the calling test, which then goes on and fails
    // at its own checks.
    void SetDword(std::string_view key, std::u16string_view name, uint32_t value) {
        RegistryKey k;
        ASSERT_EQ(k.Create(Widen(key)), RegistryStatus::Success);
        ASSERT_EQ(k.SetDword(name, value), RegistryStatus::Success);
    }
};

}  // namespace

TEST_F(TraceSwitchTest, ReadsTraceEnabledUnderEachLibrarysKey) {
    SetDword(kTraceKeyProtocolLayer, u"TraceEnabled", 1);
    SetDword(kTraceKeyPassThru, u"TraceEnabled", 2);  // non-zero, but not exactly 1
    SetDword(kTraceKeyCanDriverAccess, u"TraceEnabled", 0);
    EXPECT_EQ(ReadTraceSwitch(kTraceKeyProtocolLayer), 1u);
    // The stored number comes back as it is, not reduced to 0 or 1, so a caller can tell 2 from 1.
    EXPECT_EQ(ReadTraceSwitch(kTraceKeyPassThru), 2u);
    EXPECT_EQ(ReadTraceSwitch(kTraceKeyCanDriverAccess), 0u);
    EXPECT_EQ(ReadTraceSwitch("software\\brennack\\zovprot"), 1u);  // key names ignore case

    // A change is seen by the next reading, not before.
    uint32_t before = ReadTraceSwitch(kTraceKeyProtocolLayer);
    SetDword(kTraceKeyProtocolLayer, u"TraceEnabled", 0);
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(ReadTraceSwitch(kTraceKeyProtocolLayer), 0u);
}

TEST_F(TraceSwitchTest, MissingKeyValueOrWrongTypeLeavesTheSwitchOff) {
    EXPECT_EQ(ReadTraceSwitch(kTraceKeyProtocolLibraries), 0u);  // no key
    SetDword(kTraceKeyProtocolLibraries, u"Other", 1);
    EXPECT_EQ(ReadTraceSwitch(kTraceKeyProtocolLibraries), 0u);  // no value
    {
        RegistryKey k;
        ASSERT_EQ(k.Create(Widen(kTraceKeyProtocolLibraries)), RegistryStatus::Success);
        ASSERT_EQ(k.SetString(u"TraceEnabled", u"1"), RegistryStatus::Success);
    }
    EXPECT_EQ(ReadTraceSwitch(kTraceKeyProtocolLibraries), 0u);  // a text, not a DWORD
}

TEST_F(TraceSwitchTest, RegistryKeyOpensQueriesAndCloses) {
    SetDword(kTraceKeyProtocolLayer, u"TraceEnabled", 5);
    CRegistryKey key;
    // Starts at 99 so that the checks can see the failed query write 0: the output is cleared on
    // failure, not left as it was.
    uint32_t value = 99;
    EXPECT_EQ(key.QueryDWORD("TraceEnabled", &value), 0);  // not open
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(key.Open(RegistryRoot::LocalMachine, kTraceKeyProtocolLayer), 1);
    EXPECT_TRUE(key.IsOpen());
    EXPECT_EQ(key.QueryDWORD("TraceEnabled", &value), 1);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(key.QueryDWORD("Missing", &value), 0);
    EXPECT_EQ(value, 0u);
    // The key is open and the value exists, so it is the null output pointer alone that makes this
    // query fail.
    EXPECT_EQ(key.QueryDWORD("TraceEnabled", nullptr), 0);
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.Open(RegistryRoot::LocalMachine, "Software\\Brennack\\Nothing"), 0);
    EXPECT_FALSE(key.IsOpen());
}

TEST_F(TraceSwitchTest, AKeyWithoutWriteRightsLeavesTheSwitchOff) {
    // File permissions do not bind root, so the removal of the write right below would have no
    // effect and the switch would read 1.
    if (geteuid() == 0) GTEST_SKIP() << "the administrator has write rights everywhere";
    SetDword(kTraceKeyProtocolLayer, u"TraceEnabled", 1);
    RegistryKey k;
    ASSERT_EQ(k.Open(kTraceKeyProtocolLayer), RegistryStatus::Success);
    // Takes away only the right to write; the value itself stays in place and readable, yet the
    // switch must read 0.
    std::filesystem::permissions(k.Folder(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    EXPECT_EQ(ReadTraceSwitch(kTraceKeyProtocolLayer), 0u);
    // Given back at the end, because entries of a folder without write permission cannot be
    // deleted.
    std::filesystem::permissions(k.Folder(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

TEST(TraceText, FormatsLikePrintfAndCutsAtTheLimit) {
    EXPECT_EQ(FormatTraceText(511, "\nZovProt.dll: LoadLibrary(%s) failed: 0x%08X", "x.so", 5u),
              "\nZovProt.dll: LoadLibrary(x.so) failed: 0x00000005");
    // The limit counts characters of the finished text: 5 keeps "01234" of ten digits, and 511
    // keeps 511 of 600.
    EXPECT_EQ(FormatTraceText(5, "%s", "0123456789"), "01234");
    EXPECT_EQ(FormatTraceText(0, "%d", 42), "");
    EXPECT_EQ(FormatTraceText(511, "%s", std::string(600, 'a').c_str()).size(), 511u);
}
