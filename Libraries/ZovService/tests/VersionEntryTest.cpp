// Version texts and the lookup of the installed runtime that serves a request, against a
// registry in a temporary folder.
#include <Zov/KVT/VersionEntry.h>
#include <Zov/Platform/Archive.h>
#include <Zov/Platform/Registry.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

using Zov::KVT::CVersionEntry;
using Zov::Platform::RegistryKey;
using Zov::Platform::RegistryStatus;
using Zov::Platform::Testing::ScopedEnv;
using Zov::Platform::Testing::TempDir;

namespace {

CVersionEntry Parsed(const std::u16string& text) {
    CVersionEntry v;
    v.Parse(text);
    return v;
}

TEST(VersionEntry, ParsesAndFormats) {
    struct Case {
        std::u16string text;
        int major, minor, build;
        std::u16string formatted;
    };
    // The first row has four parts, so its build is 3 * 100 + 4 = 304. The rows with fewer numbers
    // rely on a new entry starting at zero, since parsing leaves missing parts untouched.
    const Case cases[] = {
        {u"1.2.3.4", 1, 2, 304, u"1.02.0304"},
        {u"1.2.3", 1, 2, 3, u"1.02.0003"},
        {u"1.02.0003", 1, 2, 3, u"1.02.0003"},
        {u"2.5", 2, 5, 0, u"2.05.0000"},
        {u"7", 7, 0, 0, u"7.00.0000"},
        {u"", 0, 0, 0, u"0.00.0000"},
        {u"garbage", 0, 0, 0, u"0.00.0000"},
        {u"12.34.5678", 12, 34, 5678, u"12.34.5678"},
    };
    for (const auto& c : cases) {
        const CVersionEntry v = Parsed(c.text);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.build, c.build);
        EXPECT_EQ(v.Format(), c.formatted);
    }
}

// --- Serialised version arrays ------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

CVersionEntry Entry(int major, int minor, int build) {
    CVersionEntry v;
    v.major = major;
    v.minor = minor;
    v.build = build;
    return v;
}

// Takes the entries by value because the serializer wants a non-const reference for both
// directions, which also lets callers pass a braced list.
Bytes Stored(std::vector<CVersionEntry> entries) {
    Zov::Platform::Archive archive;
    Zov::KVT::SerializeVersionEntries(archive, entries);
    return archive.StoredBytes();
}

// Nothing may remain after the load: a reader that took fewer bytes per entry than the writer put
// down would be caught here even if the numbers looked right.
std::vector<CVersionEntry> Loaded(Bytes bytes) {
    Zov::Platform::Archive archive(std::move(bytes));
    std::vector<CVersionEntry> entries;
    Zov::KVT::SerializeVersionEntries(archive, entries);
    EXPECT_EQ(archive.Remaining(), 0u);
    return entries;
}

std::vector<std::u16string> Texts(const std::vector<CVersionEntry>& entries) {
    std::vector<std::u16string> texts;
    for (const auto& e : entries) texts.push_back(e.Format());
    return texts;
}

// Each entry as its record lies in memory: its table pointer's first four bytes, then the numbers.
TEST(VersionEntryArray, StoresTheCountThenSixteenBytesPerEntry) {
    // The table pointer's value differs from build to build and run to run, so the expected bytes
    // are taken from a live record. Entries of the same type in this process carry the same
    // pointer.
    const CVersionEntry record;
    const auto* memory = reinterpret_cast<const uint8_t*>(&record);
    const Bytes table(memory, memory + 4);
    Bytes expected{0x02, 0x00};                                                        // count
    expected.insert(expected.end(), table.begin(), table.end());                      // table pointer
    expected.insert(expected.end(), {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // major, minor
                                     0x30, 0x01, 0x00, 0x00});                        // build
    expected.insert(expected.end(), table.begin(), table.end());
    // Little-endian again: major -1 is four FF bytes, minor is 0, and build 65536 is 0x00010000,
    // whose only set byte is the third.
    expected.insert(expected.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(Stored({Entry(1, 2, 304), Entry(-1, 0, 65536)}), expected);
    EXPECT_EQ(Stored({}), (Bytes{0x00, 0x00}));
}

// The two pointer fields hold arbitrary values that must be skipped, not used. The numbers after
// them decode as 1, 2 and 0x130 = 304, then as 0x0C = 12, 0x22 = 34 and 0x162E = 5678.
TEST(VersionEntryArray, LoadsEntriesWhateverLiesInTheTablePointersPlace) {
    const Bytes bytes{0x02, 0x00,                                           //
                      0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x00, 0x00, 0x00,       //
                      0x02, 0x00, 0x00, 0x00, 0x30, 0x01, 0x00, 0x00,       //
                      0x78, 0x56, 0x34, 0x12, 0x0C, 0x00, 0x00, 0x00,       //
                      0x22, 0x00, 0x00, 0x00, 0x2E, 0x16, 0x00, 0x00};
    const auto entries = Loaded(bytes);
    EXPECT_EQ(Texts(entries), (std::vector<std::u16string>{u"1.02.0304", u"12.34.5678"}));
    // A signed round trip: the major is written as four FF bytes and must come back as -1, not as
    // a large positive number.
    EXPECT_EQ(Loaded(Stored({Entry(-1, 0, 65536)})).front().major, -1);
    EXPECT_TRUE(Loaded({0x00, 0x00}).empty());
}

// 0xFFFF in the two-byte count marks the long form, so 65535 is the smallest count that cannot be
// written short. The header is then the two marker bytes and a four-byte count, six bytes in all.
TEST(VersionEntryArray, AHugeCountTakesTheLongForm) {
    const std::vector<CVersionEntry> entries(0xFFFF, Entry(3, 4, 5));
    const Bytes bytes = Stored(entries);
    // With sixteen bytes per entry this is 6 + 65535 * 16 = 1048566 bytes.
    ASSERT_EQ(bytes.size(), 6 + 0xFFFF * Zov::KVT::kVersionEntryBytes);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
    const auto loaded = Loaded(bytes);
    ASSERT_EQ(loaded.size(), entries.size());
    EXPECT_EQ(loaded.back().Format(), u"3.04.0005");
}

// Each input is cut off at a different place, in the count or in the entries, and must end in the
// same end-of-file exception.
TEST(VersionEntryArray, InputThatEndsEarlyIsRefusedAndChangesNothing) {
    const Bytes oneEntry = Stored({Entry(1, 2, 3)});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"no bytes", {}},
        {"half a count", {0x01}},
        {"an entry cut short", Bytes(oneEntry.begin(), oneEntry.end() - 1)},
        {"a count beyond the entries", [&] {
             // Raises the short count from 1 to 2 while the bytes still hold a single entry.
             Bytes b = oneEntry;
             b[0] = 0x02;
             return b;
         }()},
        {"a long count beyond the entries", [&] {
             // The marker is followed by the count 0x10000000, far more than the one entry that
             // follows. The entry's own two-byte count is left out by starting at offset 2.
             Bytes b{0xFF, 0xFF, 0x00, 0x00, 0x00, 0x10};
             b.insert(b.end(), oneEntry.begin() + 2, oneEntry.end());
             return b;
         }()},
        {"a long count cut short", {0xFF, 0xFF, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zov::Platform::Archive archive(c.bytes);
        // A recognisable entry that no input contains, so the check after the load shows whether
        // the caller's vector was touched.
        std::vector<CVersionEntry> entries{Entry(9, 9, 9)};
        try {
            Zov::KVT::SerializeVersionEntries(archive, entries);
            // Records a failure without throwing, so reaching this line is not mistaken for the
            // expected exception.
            ADD_FAILURE() << "loaded";
        } catch (const Zov::Platform::ArchiveException& e) {
            EXPECT_EQ(e.Cause(), Zov::Platform::ArchiveCause::EndOfFile);
        }
        EXPECT_EQ(Texts(entries), std::vector<std::u16string>{u"9.09.0009"});
    }
}

TEST(VersionEntry, ComparesAndSorts) {
    EXPECT_EQ(Parsed(u"1.2.3").Compare(Parsed(u"1.02.0003")), 0);
    EXPECT_EQ(Parsed(u"1.2.3").Compare(Parsed(u"1.3.0")), -1);
    EXPECT_EQ(Parsed(u"2.0.0").Compare(Parsed(u"1.99.9999")), 1);
    EXPECT_EQ(Parsed(u"1.2.4").Compare(Parsed(u"1.2.3")), 1);
    // 1.10.0 must come after 1.2.0, which a comparison of the raw texts would get wrong, and the
    // repeated 1.2.0 must survive the sort as two entries.
    std::vector<CVersionEntry> v{Parsed(u"1.2.0"), Parsed(u"0.9.0"), Parsed(u"1.10.0"), Parsed(u"1.2.0"), Parsed(u"1.1.5")};
    Zov::KVT::SortVersionEntries(v);
    std::vector<std::u16string> texts;
    for (const auto& e : v) texts.push_back(e.Format());
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"0.09.0000", u"1.01.0005", u"1.02.0000", u"1.02.0000", u"1.10.0000"}));
}

// Each test gets its own registry in a temporary folder, filled by Install and queried by Lookup.
class InstalledLookup : public ::testing::Test {
protected:
    // The customer becomes one character, '0' plus the number, so only 0 to 9 give the path the
    // lookup builds. The version is used as the key name exactly as given, which lets a test store
    // an unformatted one.
    void Install(int customer, const std::u16string& version, uint32_t port, const std::u16string& launcher) {
        RegistryKey key;
        ASSERT_EQ(key.Create(u"SOFTWARE\\JavaSoft\\Prefs\\Brennack\\KVT\\" + std::u16string(1, char16_t(u'0' + customer)) +
                             u"\\" + version),
                  RegistryStatus::Success);
        key.SetDword(u"Port", port);
        key.SetDword(u"MaxIdleTime", 30);
        // An empty launcher leaves the value out altogether, which makes the lookup answer 1.
        if (!launcher.empty()) key.SetString(u"KVT_DC", launcher);
    }
    struct Result {
        int rc, customer, port, idle;
        std::u16string version, launcher;
    };
    Result Lookup(int customer, const std::u16string& requested) {
        // Customer and idle time start at -1, so a test can tell an output that was written from
        // one that was left alone.
        Result r{0, -1, 0, -1, {}, {}};
        r.rc = Zov::KVT::fn_GetInstalledDataCollection(customer, requested, &r.customer, &r.port, &r.version, &r.idle,
                                                       &r.launcher);
        return r;
    }
    // Must stay declared before the registry variable, whose initializer uses its path; members
    // are built in declaration order and destroyed in reverse.
    TempDir dir;
    ScopedEnv registry{"ZOV_REGISTRY", (dir / "registry").string()};
};

TEST_F(InstalledLookup, PicksTheOldestVersionThatIsNotOlderThanTheRequest) {
    Install(5, u"1.00.0001", 41000, u"/opt/kvt/1.00/launcher");
    Install(5, u"1.02.0000", 42000, u"/opt/kvt/1.02/launcher");

    // The request lies between the two installed versions: 1.00.0001 is older and passed over, so
    // 1.02.0000 serves it, and its port and launcher show which key was read.
    Result r = Lookup(5, u"1.01.0000");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.version, u"1.02.0000");
    EXPECT_EQ(r.port, 42000);
    EXPECT_EQ(r.idle, 30);
    EXPECT_EQ(r.customer, 5);
    EXPECT_EQ(r.launcher, u"/opt/kvt/1.02/launcher");

    r = Lookup(5, u"");  // newest
    EXPECT_EQ(r.version, u"1.02.0000");
    r = Lookup(5, u"1.0.1");  // written without leading zeros
    EXPECT_EQ(r.version, u"1.00.0001");
    EXPECT_EQ(r.port, 41000);

    // No installed entry reaches 1.03, so the loop ends without opening a key and the path stays
    // empty.
    EXPECT_EQ(Lookup(5, u"1.03.0000").rc, 1);  // newer than every installed one
    EXPECT_EQ(Lookup(6, u"").rc, 1);           // no such customer
}

// The port is read before the launcher path is looked for, so it reaches the caller although the
// lookup answers 1.
TEST_F(InstalledLookup, AVersionWithoutLauncherPathIsNotFoundButItsPortIsRead) {
    Install(3, u"2.00.0000", 43000, u"");
    const Result r = Lookup(3, u"");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.port, 43000);
    EXPECT_TRUE(r.launcher.empty());
}

// The listed name "1.2.3" parses to 1, 2, 3 and wins as the newest, but its key is then opened as
// "1.02.0003", where nothing was installed. The version output is still set, because it is written
// before the key is opened.
TEST_F(InstalledLookup, AnOddlyNamedKeyIsChosenByValueButReadUnderItsFormattedName) {
    Install(4, u"1.2.3", 44000, u"/odd/launcher");  // not in the stored form
    const Result r = Lookup(4, u"");
    EXPECT_EQ(r.version, u"1.02.0003");
    EXPECT_EQ(r.rc, 1);  // "1.02.0003" holds no values
}

}  // namespace
