// Directory listings (0x601, 0x602) of a prepared folder, their pages and cache, their error
// answers, and the CAN driver version (22).

#include "FileFixture.h"

#include "FileCodes.h"

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/SharedLibrary.h>
#include <Zov/Platform/Text.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>

namespace FileTest {
namespace {

using namespace Zov::File1;

struct Record {
    std::u16string name;
    bool folder = false;
    std::u16string extension;
    bool readOnly = false, hidden = false;
    std::u16string created, written, accessed;
    uint32_t size = 0;
    std::u16string location;
};

std::u16string TextAt(const Bytes& b, size_t at, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const char16_t unit = char16_t(Zov::Platform::LoadLE16(b.data() + at + 2 * i));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

Record RecordAt(const Bytes& b, size_t at, size_t nameUnits) {
    Record r;
    r.name = TextAt(b, at, nameUnits);
    at += 2 * nameUnits;
    r.folder = b[at] != 0;
    r.extension = TextAt(b, at + 1, 4);
    r.readOnly = b[at + 9] != 0;
    r.hidden = b[at + 10] != 0;
    r.created = TextAt(b, at + 11, 25);
    r.written = TextAt(b, at + 61, 25);
    r.accessed = TextAt(b, at + 111, 25);
    r.size = Zov::Platform::LoadLE32(b.data() + at + 161);
    r.location = TextAt(b, at + 165, 260);
    return r;
}

// "dd MMM yyyy".
bool IsDate(std::u16string_view d) {
    static constexpr char16_t kMonths[] = u"JanFebMarAprMayJunJulAugSepOctNovDec";
    auto digits = [&](size_t from, size_t n) {
        return std::all_of(d.begin() + from, d.begin() + from + n, [](char16_t c) { return c >= u'0' && c <= u'9'; });
    };
    return d.size() == 11 && digits(0, 2) && d[2] == u' ' && d[6] == u' ' && digits(7, 4) &&
           std::u16string_view(kMonths).find(d.substr(3, 3)) < 36 &&
           std::u16string_view(kMonths).find(d.substr(3, 3)) % 3 == 0;
}

constexpr size_t kShortRecord = 785, kLongRecord = 1205;

// An environment setting for the life of the object; the earlier value (or none) comes back.
class ListingSetting {
public:
    ListingSetting(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ListingSetting() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ListingSetting(const ListingSetting&) = delete;
    ListingSetting& operator=(const ListingSetting&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class DirectoryListingTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        // Dates name their months as the default locale does: the C locale's names here.
        cLocale_.emplace("LC_ALL", "C");
        dir_ = folder_ / "Data";
        std::filesystem::create_directory(dir_);
        std::ofstream(dir_ / "b.txt") << "hello";
        std::ofstream(dir_ / ".hidden") << "x";
        std::ofstream(dir_ / "ro.csv") << "a;";
        ::chmod((dir_ / "ro.csv").c_str(), 0444);
        std::ofstream(dir_ / "long.name.extension") << "";
        std::filesystem::create_directory(dir_ / "sub");
        // A sparse file over 4 GiB: its size does not fit the record's 32 bits.
        std::filesystem::resize_file((std::ofstream(dir_ / "big.bin"), dir_ / "big.bin"), 5ull << 30);
        // A known last write: 5 March 2020, noon local time.
        std::tm when{};
        when.tm_year = 120;
        when.tm_mon = 2;
        when.tm_mday = 5;
        when.tm_hour = 12;
        when.tm_isdst = -1;
        const timeval times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
        ::utimes((dir_ / "b.txt").c_str(), times);
    }
    std::u16string Path(const std::filesystem::path& p) const { return Zov::Platform::Utf8ToUtf16(p.string()); }
    Bytes DescribeRequest(const std::u16string& path) {
        Bytes b = RequestWithText(0x601, {}, path);
        b.resize(4 + 520, 0);
        return b;
    }
    Bytes ListRequest(const std::u16string& folder, uint32_t first) {
        Bytes b = RequestWithText(0x602, {}, folder);
        b.resize(4 + 520, 0);
        Zov::Platform::ByteWriter w;
        w.U32(first);
        b.insert(b.end(), w.Data().begin(), w.Data().end());
        return b;
    }
    Bytes Ask(const Bytes& request) {
        EXPECT_EQ(Call(request).result, 0u);
        return ReadAnswer();
    }
    void AddFiles(const std::filesystem::path& folder, int count) {
        std::filesystem::create_directory(folder);
        for (int i = 0; i < count; ++i) std::ofstream(folder / ("f" + std::to_string(1000 + i)));
    }
    // The error answer's code and message, or {0, ""} for another answer.
    std::pair<uint32_t, std::u16string> Failure(const Bytes& answer, uint32_t id) {
        if (answer.size() != 4108 || Words(answer)[0] != 0x6FE) return {0, u""};
        EXPECT_EQ(Words(answer)[1], id);
        return {Words(answer)[2], TextAt(answer, 12, 2048)};
    }

    std::filesystem::path dir_;
    std::optional<ListingSetting> cLocale_;
};

TEST_F(DirectoryListingTest, DescribeAFolderAndItsEntries) {
    const Bytes a = Ask(DescribeRequest(Path(dir_)));
    ASSERT_EQ(a.size(), 200968u);
    EXPECT_EQ(Words(a)[0], 0x601u);
    ASSERT_EQ(Words(a)[1], 7u);
    const std::u16string parent = Path(folder_) + u"/", inside = Path(dir_) + u"/";

    const Record self = RecordAt(a, 8, 50);
    EXPECT_EQ(self.name, u"Data");
    EXPECT_TRUE(self.folder);
    EXPECT_EQ(self.location, parent);
    EXPECT_EQ(self.size, 0u);

    const struct {
        const char16_t* name;
        const char16_t* extension;
        bool folder, readOnly, hidden;
        uint32_t size;
    } expected[] = {
        {u".hidden", u"", false, false, true, 1},  // a name that is only an extension has none
        {u"b.txt", u".txt", false, false, false, 5},
        {u"big.bin", u".bin", false, false, false, 0xFFFFFFFF},  // capped, not wrapped
        {u"long.name.extension", u".ext", false, false, false, 0},
        {u"ro.csv", u".csv", false, true, false, 2},
        {u"sub", u"", true, false, false, 0},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        const Record r = RecordAt(a, 8 + (i + 1) * kShortRecord, 50);
        SCOPED_TRACE(Zov::Platform::Utf16ToUtf8(e.name));
        EXPECT_EQ(r.name, e.name);
        EXPECT_EQ(r.extension, e.extension);
        EXPECT_EQ(r.folder, e.folder);
        EXPECT_EQ(r.readOnly, e.readOnly);
        EXPECT_EQ(r.hidden, e.hidden);
        EXPECT_EQ(r.size, e.size);
        EXPECT_EQ(r.location, inside);
        for (const auto& d : {r.created, r.written, r.accessed}) EXPECT_TRUE(IsDate(d)) << Zov::Platform::Utf16ToUtf8(d);
    }
    EXPECT_EQ(RecordAt(a, 8 + 2 * kShortRecord, 50).written, u"05 Mar 2020");
    // Records that are not used are zero.
    EXPECT_TRUE(std::all_of(a.begin() + 8 + 7 * kShortRecord, a.end(), [](uint8_t b) { return b == 0; }));

    // A file: its own record alone; a trailing separator names the same folder.
    const Bytes file = Ask(DescribeRequest(Path(dir_ / "b.txt")));
    ASSERT_EQ(Words(file)[1], 1u);
    EXPECT_EQ(RecordAt(file, 8, 50).name, u"b.txt");
    EXPECT_EQ(RecordAt(file, 8, 50).location, inside);
    EXPECT_EQ(Words(Ask(DescribeRequest(Path(dir_) + u"/")))[1], 7u);
}

// Dates name the month as the system's default locale does: here a locale of the test's own, with
// Dutch month names, made by the C library's locale compiler.
TEST_F(DirectoryListingTest, DatesNameTheMonthAsTheDefaultLocaleDoes) {
    const std::filesystem::path locales = folder_ / "locales";
    std::filesystem::create_directory(locales);
    std::ofstream(locales / "time.src")
        << "LC_TIME\n"
           "abday \"zo\";\"ma\";\"di\";\"wo\";\"do\";\"vr\";\"za\"\n"
           "day \"zondag\";\"maandag\";\"dinsdag\";\"woensdag\";\"donderdag\";\"vrijdag\";\"zaterdag\"\n"
           "abmon \"jan\";\"feb\";\"mrt\";\"apr\";\"mei\";\"jun\";\"jul\";\"aug\";\"sep\";\"okt\";\"nov\";\"dec\"\n"
           "mon \"januari\";\"februari\";\"maart\";\"april\";\"mei\";\"juni\";\"juli\";\"augustus\";"
           "\"september\";\"oktober\";\"november\";\"december\"\n"
           "d_t_fmt \"%a %d %b %Y %T\"\nd_fmt \"%d-%m-%y\"\nt_fmt \"%T\"\nam_pm \"\";\"\"\nt_fmt_ampm \"\"\n"
           "END LC_TIME\n";
    // Only the dates are defined: the compiler warns of the other categories and writes all the same.
    const std::string compile = "localedef -c -i '" + (locales / "time.src").string() + "' '" +
                                (locales / "nl_TEST").string() + "' >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(compile.c_str());
    if (!std::filesystem::exists(locales / "nl_TEST" / "LC_TIME")) GTEST_SKIP() << "the locale compiler is missing";
    // Asked from a child process: with LOCPATH the C library keeps memory of the locales it makes,
    // which its leak check would count against this test.
    Bytes a;
    {
        const ListingSetting path("LOCPATH", locales.string()), all("LC_ALL", "nl_TEST");
        a = CallInChildProcess(DescribeRequest(Path(dir_ / "b.txt")));
    }
    ASSERT_GE(a.size(), 8 + kShortRecord);
    EXPECT_EQ(RecordAt(a, 8, 50).written, u"05 mrt 2020");
    // The default locale's settings changed back: the C locale's names again.
    EXPECT_EQ(RecordAt(Ask(DescribeRequest(Path(dir_ / "b.txt"))), 8, 50).written, u"05 Mar 2020");
}

// The dates of an entry that the user may not open for reading are empty; its other fields stay.
TEST_F(DirectoryListingTest, AnEntryTheUserCannotReadHasNoDates) {
    const std::filesystem::path closed = folder_ / "closed";
    std::filesystem::create_directory(closed);
    std::ofstream(closed / "open.txt") << "a";
    std::ofstream(closed / "shut.txt") << "ab";
    ::chmod((closed / "open.txt").c_str(), 0644);
    ::chmod((closed / "shut.txt").c_str(), 0200);
    const Bytes first = CallAsOrdinaryUser(ListRequest(Path(closed), 0));
    ::chmod((closed / "shut.txt").c_str(), 0600);
    ASSERT_GE(first.size(), 12 + 3 * kLongRecord);  // the response area: the answer's first piece
    ASSERT_EQ(Words(first)[2], 3u);
    const Record open = RecordAt(first, 12 + kLongRecord, 260), shut = RecordAt(first, 12 + 2 * kLongRecord, 260);
    EXPECT_EQ(open.name, u"open.txt");
    EXPECT_TRUE(IsDate(open.written)) << Zov::Platform::Utf16ToUtf8(open.written);
    EXPECT_EQ(shut.name, u"shut.txt");
    EXPECT_EQ(shut.size, 2u);
    EXPECT_EQ(shut.created + shut.written + shut.accessed, u"");
}

// An entry named "..." is left out of a description, not out of a listing.
TEST_F(DirectoryListingTest, ThreeDotsAreListedButNotDescribed) {
    const std::filesystem::path dots = folder_ / "dots";
    std::filesystem::create_directory(dots);
    std::ofstream(dots / "...") << "x";
    EXPECT_EQ(Words(Ask(DescribeRequest(Path(dots))))[1], 1u);
    const Bytes listed = Ask(ListRequest(Path(dots), 0));
    ASSERT_EQ(Words(listed)[1], 2u);
    EXPECT_EQ(RecordAt(listed, 12 + kLongRecord, 260).name, u"...");
}

// A folder whose entries the user may not read is not listed as an empty folder: the listing
// answers the error, and the last listing stays.
TEST_F(DirectoryListingTest, AFolderThatCannotBeReadIsNotListedAsEmpty) {
    const std::filesystem::path locked = folder_ / "locked";
    std::filesystem::create_directory(locked);
    std::ofstream(locked / "secret.txt") << "x";
    std::filesystem::permissions(locked, std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_exec);
    const Bytes a = CallAsOrdinaryUser(ListRequest(Path(locked), 0));
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_EQ(Failure(a, 0x602), (std::pair<uint32_t, std::u16string>{0xB0060, u"Given directory cannot be read."}));
}

TEST_F(DirectoryListingTest, DescribeTakesAtMost254Entries) {
    AddFiles(folder_ / "many", 300);
    const Bytes a = Ask(DescribeRequest(Path(folder_ / "many")));
    EXPECT_EQ(Words(a)[1], 255u);
    EXPECT_EQ(RecordAt(a, 8 + 254 * kShortRecord, 50).name, u"f1253");
    EXPECT_EQ(RecordAt(a, 8 + 255 * kShortRecord, 50).name, u"");
}

TEST_F(DirectoryListingTest, ListInPagesOf200) {
    AddFiles(folder_ / "many", 450);
    const std::u16string many = Path(folder_ / "many");
    const struct {
        uint32_t first, number;
        const char16_t* firstName;
    } pages[] = {{0, 200, u"many"}, {200, 200, u"f1199"}, {400, 51, u"f1399"}, {451, 0, u""}, {9999, 0, u""}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.first);
        const Bytes a = Ask(ListRequest(many, p.first));
        ASSERT_EQ(a.size(), 241012u);
        EXPECT_EQ(Words(a)[0], 0x602u);
        EXPECT_EQ(Words(a)[1], 451u);  // the folder itself counts
        EXPECT_EQ(Words(a)[2], p.number);
        EXPECT_EQ(RecordAt(a, 12, 260).name, p.firstName);
        EXPECT_TRUE(std::all_of(a.begin() + 12 + p.number * kLongRecord, a.end(), [](uint8_t b) { return b == 0; }));
    }
    const Bytes empty = Ask(ListRequest(Path(dir_ / "sub"), 0));
    EXPECT_EQ(Words(empty)[1], 1u);
    EXPECT_EQ(Words(empty)[2], 1u);
    const Record self = RecordAt(empty, 12, 260);
    EXPECT_EQ(self.name, u"sub");
    EXPECT_TRUE(self.folder);
}

TEST_F(DirectoryListingTest, TheListingIsKeptWhileTheSameFolderIsAsked) {
    const std::u16string data = Path(dir_);
    ASSERT_EQ(Words(Ask(ListRequest(data, 0)))[1], 7u);
    std::ofstream(dir_ / "new.txt") << "n";
    EXPECT_EQ(Words(Ask(ListRequest(data, 0)))[1], 7u);
    // A failure before the search keeps the cached listing.
    EXPECT_EQ(Failure(Ask(ListRequest(Path(folder_ / "gone"), 0)), 0x602).first, 0xB0060u);
    EXPECT_EQ(Words(Ask(ListRequest(data, 0)))[1], 7u);
    // Another text for the folder builds the listing anew.
    EXPECT_EQ(Words(Ask(ListRequest(data + u"/", 0)))[1], 8u);
    lib_.close(kChannel, nullptr);
    EXPECT_EQ(Words(Ask(ListRequest(data + u"/", 0)))[1], 8u);
}

TEST_F(DirectoryListingTest, ErrorAnswers) {
    const std::u16string badSize = u"The used request has an invalid size. It might be                                "
                                   u"             incorrectly defined in ODX or you are using an outdated ODX.";
    Bytes shortDescribe = DescribeRequest(Path(dir_));
    shortDescribe.pop_back();
    Bytes shortList = ListRequest(Path(dir_), 0);
    shortList.pop_back();
    const struct {
        Bytes request;
        uint32_t id, code;
        std::u16string message;
    } cases[] = {
        {shortDescribe, 0x601, 0xB0069, badSize},
        {shortList, 0x602, 0xB0069, badSize},
        {DescribeRequest(Path(folder_ / "gone")), 0x601, 0xB0060, u"Input file does not exist."},
        {ListRequest(Path(folder_ / "gone"), 0), 0x602, 0xB0060, u"Given directory does not exist."},
        {ListRequest(Path(dir_ / "b.txt"), 0), 0x602, 0xB0060, u"Given object is no directory."},
        {Request(0x605, {0}), 0x605, 0xB006F, u"Invalid Service ID"},
        {Request(0x600), 0x600, 0xB006F, u"Invalid Service ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Failure(Ask(c.request), c.id), std::make_pair(c.code, c.message));
    }
}

TEST_F(DirectoryListingTest, CanDriverVersionIsTheRunningDriversVersion) {
    Zov::Platform::SharedLibrary driver;
    ASSERT_EQ(driver.Load("ZovCanDrv", std::filesystem::path(ZOVFILE1_LIBRARY).parent_path()),
              Zov::Platform::LibraryStatus::Success);
    using Query = int32_t (*)(uint32_t*, uint32_t*, uint32_t*, uint32_t*);
    const auto query = driver.FunctionNamed<Query>("queryRunningVersion");
    ASSERT_NE(query, nullptr);
    uint32_t v[4] = {};
    ASSERT_EQ(query(&v[0], &v[1], &v[2], &v[3]), 0);

    const Answer a = Call(Request(22));
    EXPECT_EQ(a.result, 0u);
    EXPECT_EQ(Words(a.response), (std::vector<uint32_t>{22, v[0], v[1], v[2], v[3], 0}));
}

}  // namespace
}  // namespace FileTest
