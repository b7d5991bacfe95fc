// The CSV table services through the library's entry points: tables opened from files, read,
// changed, searched and saved; handles and their owners; every failure's error answer.

#include "FileFixture.h"

#include "CsvCodes.h"
#include "FileCodes.h"

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Text.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace FileTest {
namespace {

using namespace Zov::File1;
namespace CS = CsvService;
using Row = std::vector<std::u16string>;

// As a handle, 0 names the default table of the asking channel; 0xFFFFFFFF names the same table.
constexpr uint32_t kDefault = 0;

// A request body built field by field.
struct Body {
    // The service id takes the first four bytes, so offsets in the finished request are 4 higher
    // than offsets in the body behind it.
    explicit Body(uint32_t id) { w.U32(id); }
    Body& U32(uint32_t v) { w.U32(v); return *this; }
    Body& U8(uint8_t v) { w.U8(v); return *this; }
    // A text in a field of `units` UTF-16 units, zero-filled.
    Body& Text(std::u16string_view text, size_t units) {
        // A text as long as its field or longer fills it without a closing zero, which the tests
        // of unterminated names rely on.
        w.Utf16LE(text.substr(0, units));
        // Padding starts where the text ended. A text of 260 units in a field of 260 gets none, so
        // the field keeps its size whatever the text.
        for (size_t i = std::min(text.size(), units); i < units; ++i) w.U16(0);
        return *this;
    }
    // Lets the request builders below return a chain of fields directly as the bytes to send.
    operator Bytes() { return w.Data(); }
    Zov::Platform::ByteWriter w;
};

// The path starts at byte 12, behind id, handle type and handle. Its 260 units take 520 bytes, so
// the open mode follows at byte 532 and the encryption mode at 536, then a zeroed field of 256
// units.
Bytes OpenRequest(uint32_t handleType, uint32_t handle, const std::u16string& path, uint32_t mode = 0,
                  uint32_t encryption = 0) {
    return Body(CS::kOpen).U32(handleType).U32(handle).Text(path, 260).U32(mode).U32(encryption).Text(u"", 256);
}
Bytes HandleRequest(uint32_t id, uint32_t handle) { return Body(id).U32(handle); }
Bytes SaveRequest(uint32_t handle, uint8_t overwrite) { return Body(CS::kSave).U32(handle).U8(overwrite); }
// The path starts at byte 8; with the handle it makes a body of 4 + 520 = 524 bytes.
Bytes SetNameRequest(uint32_t handle, const std::u16string& path) { return Body(CS::kSetName).U32(handle).Text(path, 260); }
Bytes GetRowRequest(uint32_t handle, uint32_t row) { return Body(CS::kGetRow).U32(handle).U32(row); }
Bytes GetCellRequest(uint32_t handle, uint32_t row, uint32_t column) {
    return Body(CS::kGetCell).U32(handle).U32(row).U32(column);
}
Bytes FindRowRequest(uint32_t handle, uint32_t column, const std::u16string& text) {
    return Body(CS::kFindRow).U32(handle).U32(column).Text(text, 1024);
}
// Every cell gets a fixed field of 1024 units, and no count is sent: how many cells there are
// follows from the length of the request.
Bytes PutRowRequest(uint32_t handle, uint32_t mode, uint32_t row, const Row& cells) {
    Body b(CS::kPutRow);
    b.U32(handle).U32(mode).U32(row);
    for (const auto& cell : cells) b.Text(cell, 1024);
    return b;
}
Bytes PutCellRequest(uint32_t handle, uint32_t mode, uint32_t row, uint32_t column, const std::u16string& text) {
    return Body(CS::kPutCell).U32(handle).U32(mode).U32(row).U32(column).Text(text, 1024);
}
// The body is four 32-bit fields, a text of 1024 units and two flag bytes: 16 + 2048 + 2 = 2066
// bytes, the minimum that the short-body test uses.
Bytes FindAllRequest(uint32_t handle, uint32_t kind, uint32_t row, uint32_t column, const std::u16string& text,
                     bool ignoreCase, bool wholeCell) {
    return Body(CS::kFindAll).U32(handle).U32(kind).U32(row).U32(column).Text(text, 1024).U8(ignoreCase).U8(wholeCell);
}

// Reads up to a zero unit, maxUnits or the end of the bytes, whichever comes first. Both bytes of
// a unit must lie inside the buffer, so an answer that is too short gives a shorter or empty text,
// not a read past its end.
std::u16string UnitsFrom(const Bytes& b, size_t at, size_t maxUnits) {
    std::u16string text;
    for (size_t i = 0; i < maxUnits && at + 2 * i + 1 < b.size(); ++i) {
        const char16_t unit = char16_t(Zov::Platform::LoadLE16(b.data() + at + 2 * i));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

// The cells of a row list at `at`; `units` (when given) receives the list's length in units.
Row ListCells(const Bytes& b, size_t at, size_t* units = nullptr) {
    Row cells;
    size_t pos = 0;
    for (;;) {
        // Cells lie one after another, each closed by a zero unit; the limit shrinks by what has
        // been read because the whole list has 16384 units to share.
        std::u16string cell = UnitsFrom(b, at + 2 * pos, 16384 - pos);
        pos += cell.size() + 1;
        // An empty text marks the end of the list, which is why the service has to send an empty
        // cell as a space.
        if (cell.empty()) break;
        cells.push_back(std::move(cell));
    }
    // The list counts one more unit after the empty text that ends it. For the cells rpm and x the
    // position is 4, then 6, then 7 after the end mark, so the length is 8 units.
    if (units) *units = pos + 1;
    return cells;
}

// The default values mean that the answer was no error, so a refusal test that compares the code
// also notices a request that unexpectedly succeeded.
struct Error {
    uint32_t id = 0, code = 0;
    std::u16string message;
};

class CsvServiceTest : public FileFixture {
protected:
    // The request's whole answer; expects the return value 0.
    Bytes Ask(const Bytes& request, uint32_t channel = kChannel) {
        // The entry point takes a pointer to writable bytes, so it gets a copy and the caller's
        // request stays constant.
        Bytes copy = request;
        Bytes area(kProtResponseCapacity);
        uint32_t length = uint32_t(area.size());
        // The return value is 0 for refused requests too; a refusal shows in the stored answer,
        // which the loop below fetches.
        EXPECT_EQ(lib_.request(channel, copy.data(), uint32_t(copy.size()), area.data(), &length, nullptr, nullptr, 0),
                  0u);
        Bytes all;
        // Long answers arrive in pieces. The bound of 100 rounds ends the test instead of hanging
        // it if the last piece is never reported.
        for (int guard = 0; guard < 100; ++guard) {
            Bytes data(kProtResponseCapacity);
            uint32_t size = 0, rx = 0, extra = 0, stamp = 0;
            lib_.response(channel, 0, 0, data.data(), &size, &rx, &extra, &stamp, 0, nullptr);
            // The third length is the number of bytes delivered by this call. The piece is the
            // last one when it equals the reported size, which also holds when both stay 0 because
            // there is nothing to fetch.
            all.insert(all.end(), data.begin(), data.begin() + extra);
            if (size == extra) break;
        }
        return all;
    }
    // The answer of a request that must succeed, as u32 words.
    std::vector<uint32_t> Ok(const Bytes& request, uint32_t channel = kChannel) {
        const Bytes answer = Ask(request, channel);
        // An answer under four bytes holds no tag and passes this check, so callers also compare
        // the size or the words. On an error answer, the message of the service is printed with
        // the failure.
        EXPECT_TRUE(answer.size() < 4 || Zov::Platform::LoadLE32(answer.data()) != kCsvErrorTag)
            << Zov::Platform::Utf16ToUtf8(Fail(answer).message);
        return Words(answer);
    }
    // An error answer has a fixed size: tag, id and code of 4 bytes each, then a message field of
    // 2048 units, so 12 + 4096 = 4108 bytes. Anything else gives the default Error.
    static Error Fail(const Bytes& answer) {
        Error e;
        if (answer.size() != 4108 || Zov::Platform::LoadLE32(answer.data()) != kCsvErrorTag) return e;
        e.id = Zov::Platform::LoadLE32(answer.data() + 4);
        e.code = Zov::Platform::LoadLE32(answer.data() + 8);
        e.message = UnitsFrom(answer, 12, 2048);
        return e;
    }
    Error Refused(const Bytes& request, uint32_t channel = kChannel) { return Fail(Ask(request, channel)); }

    std::u16string PathOf(const std::string& name) const { return Zov::Platform::Utf8ToUtf16((folder_ / name).string()); }
    std::u16string WriteFile(const std::string& name, std::string_view bytes) const {
        // Binary mode keeps the line ends exactly as given. The stream is a temporary, so the file
        // is closed at the end of this statement, before a request opens it.
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        return PathOf(name);
    }
    // The list starts at byte 8, behind the service id and the handle.
    Row GetRow(uint32_t handle, uint32_t row) { return ListCells(Ask(GetRowRequest(handle, row)), 8); }
    std::u16string GetCell(uint32_t handle, uint32_t row, uint32_t column) {
        return UnitsFrom(Ask(GetCellRequest(handle, row, column)), 8, 1024);
    }
    // The rows of a file as an Open on a handle of its own reads them.
    std::vector<Row> AllRowsOf(const std::u16string& path) {
        // Takes handle 500, far from the low numbers the tests use, so their tables stay open.
        // Calling this again replaces the table that handle 500 held.
        Ok(OpenRequest(2, 500, path));
        return AllRows(500);
    }
    std::vector<Row> AllRows(uint32_t handle) {
        std::vector<Row> rows;
        // The third word is the count. Access with at() throws if the answer is shorter, which
        // fails the test instead of reading beyond the vector.
        const uint32_t count = Ok(HandleRequest(CS::kRowCount, handle)).at(2);
        for (uint32_t r = 0; r < count; ++r) rows.push_back(GetRow(handle, r));
        return rows;
    }
};

// The comment line gives no row and the blank line at the end gives one without cells, so the file
// has 4 rows.
TEST_F(CsvServiceTest, OpenReadsTheFileAndAnswersCountsRowsAndCells) {
    const std::u16string path = WriteFile("t.csv", "%header\r\nName;Value;\r\nrpm;\"1;000\"\r\nempty;;\r\n\r\n");
    // Handle type 1 opens the default table of the channel; the 77 is echoed but chooses nothing,
    // as the requests on handle 0 below show.
    EXPECT_EQ(Ok(OpenRequest(1, 77, path)), (std::vector<uint32_t>{CS::kOpen, 77}));
    EXPECT_EQ(Ok(HandleRequest(CS::kRowCount, kDefault)), (std::vector<uint32_t>{CS::kRowCount, 0, 4}));
    // The handle comes back as it was sent, not translated to 0.
    EXPECT_EQ(Ok(HandleRequest(CS::kColumnCount, 0xFFFFFFFF)), (std::vector<uint32_t>{CS::kColumnCount, 0xFFFFFFFF, 2}));
    EXPECT_EQ(GetRow(kDefault, 1), (Row{u"rpm", u"1;000"}));
    EXPECT_EQ(GetRow(kDefault, 2), (Row{u"empty", u" "}));  // an empty cell travels as a space
    EXPECT_EQ(GetRow(kDefault, 3), Row{});
    EXPECT_EQ(GetCell(kDefault, 1, 1), u"1;000");
    // A single cell has a field of its own, so an empty one can be answered as empty, unlike in
    // the row list above.
    EXPECT_EQ(GetCell(kDefault, 2, 1), u"");
    // Answers have a fixed size however short the content: 8 + 2 * 16384 = 32776 bytes for a row
    // and 8 + 2 * 1024 = 2056 for a cell.
    EXPECT_EQ(Ask(GetRowRequest(kDefault, 0)).size(), 32776u);
    EXPECT_EQ(Ask(GetCellRequest(kDefault, 0, 0)).size(), 2056u);

    const std::u16string empty = WriteFile("empty.csv", "");
    ASSERT_EQ(Ok(OpenRequest(2, 3, empty)), (std::vector<uint32_t>{CS::kOpen, 3}));
    EXPECT_EQ(Ok(HandleRequest(CS::kRowCount, 3)).at(2), 0u);
    EXPECT_EQ(Ok(HandleRequest(CS::kColumnCount, 3)).at(2), 0u);
    // A search in a table without rows brings back an empty list, while a search without a match
    // in a filled table answers an error.
    EXPECT_EQ(ListCells(Ask(FindRowRequest(3, 0, u"x")), 8), Row{});
}

// The tables hold a space but no empty cell: PutRow ends a row at an empty text after the first,
// and a row list shows an empty cell as a space, so the comparison below would not hold.
TEST_F(CsvServiceTest, TablesWithAnyCharactersSaveAndLoadBackUnchanged) {
    const std::vector<Row> rows = {
        {u"plain", u"semi;colon", u"quote\"d"},
        {u"line\r\nend", u" "},
        {u"%first", u"\u20AC \u4E2D\u6587 \u0100"},
        {u"\u00E4\u00F6\u00FC\u00DF", u"\U0001F600"},
    };
    const std::u16string source = WriteFile("in.csv", "");
    ASSERT_EQ(Ok(OpenRequest(2, 1, source)).size(), 2u);
    // Mode 0 appends, so the row index 0 has no effect and the rows keep their order.
    for (const Row& row : rows) Ok(PutRowRequest(1, 0, 0, row));
    const std::u16string target = PathOf("out.csv");
    ASSERT_EQ(Ok(SetNameRequest(1, target)).size(), 2u);
    ASSERT_EQ(Ok(SaveRequest(1, 1)).size(), 2u);  // the file named at Open exists
    ASSERT_EQ(Ok(OpenRequest(2, 2, target)).size(), 2u);
    EXPECT_EQ(AllRows(2), rows);
    EXPECT_EQ(AllRows(1), rows);  // the rows stay loaded after a save
}

// Paths written the Windows way name the same files: open (with its existence check) and save.
TEST_F(CsvServiceTest, BackslashPathsNameTheHostsFiles) {
    std::filesystem::create_directory(folder_ / "sub");
    const std::u16string path = WindowsPath(WriteFile("sub/b.csv", "a;b;\r\n"));
    ASSERT_EQ(Ok(OpenRequest(2, 1, path)).size(), 2u);
    EXPECT_EQ(GetRow(1, 0), (Row{u"a", u"b"}));
    // The new name is in Windows form as well, while the check at the end looks for the file under
    // its path on the host. A file whose name merely contained backslashes would not pass.
    ASSERT_EQ(Ok(SetNameRequest(1, WindowsPath(PathOf("sub/c.csv")))).size(), 2u);
    ASSERT_EQ(Ok(SaveRequest(1, 1)).size(), 2u);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "sub" / "c.csv"));
}

TEST_F(CsvServiceTest, SaveChecksTheFileItReplacesAndTheOpenMode) {
    const std::u16string path = WriteFile("s.csv", "a;\r\n");
    ASSERT_EQ(Ok(OpenRequest(2, 1, path)).size(), 2u);
    // The table was opened from this very file, so a save without overwrite is refused even though
    // nothing was renamed.
    const Error exists = Refused(SaveRequest(1, 0));
    EXPECT_EQ(exists.code, kCsvFileExists);
    EXPECT_EQ(exists.message,
              u"The specified file already exists. Set the Overwrite parameter to 1 if you want to overwrite it.");
    // Changes the table before the save, so that loading the file again tells a real write from a
    // file left as it was.
    Ok(PutCellRequest(1, 0, 0, 1, u"b"));
    EXPECT_EQ(Ok(SaveRequest(1, 1)), (std::vector<uint32_t>{CS::kSave, 1}));
    ASSERT_EQ(Ok(OpenRequest(2, 2, path)).size(), 2u);
    EXPECT_EQ(GetRow(2, 0), (Row{u"a", u"b"}));

    // After a new name the check is still on the file named at Open: Overwrite 1 saves.
    Ok(SetNameRequest(1, PathOf("fresh.csv")));
    // The new target does not exist, but s.csv does, and that alone refuses the save. The next
    // line checks that nothing was written.
    EXPECT_EQ(Refused(SaveRequest(1, 0)).code, kCsvFileExists);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "fresh.csv"));
    EXPECT_EQ(Ok(SaveRequest(1, 1)).size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "fresh.csv"));
    // Without it, an existing file the save would replace is kept, also once the file named at
    // Open is gone.
    std::filesystem::remove(folder_ / "s.csv");
    // With s.csv removed, the existing target is the one reason left for a refusal.
    const std::u16string other = WriteFile("other.csv", "keep;\r\n");
    Ok(SetNameRequest(1, other));
    EXPECT_EQ(Refused(SaveRequest(1, 0)).code, kCsvFileExists);
    EXPECT_EQ(AllRowsOf(other), (std::vector<Row>{{u"keep"}}));
    Ok(SetNameRequest(1, PathOf("fresh2.csv")));
    // Now neither the file named at Open nor the target exists, so a save without overwrite goes
    // through.
    EXPECT_EQ(Ok(SaveRequest(1, 0)).size(), 2u);
    // A name is taken as it is: an empty one fails at the save, one without its zero at once.
    Ok(SetNameRequest(1, u""));
    // Overwrite is 1 so that the check for existing files does not answer first and the failure
    // comes from the write.
    EXPECT_EQ(Refused(SaveRequest(1, 1)).code, kCsvWriteFailed);
    Bytes unterminated = SetNameRequest(1, u"");
    // Overwrites the low byte of each of the 260 name units, bytes 8 to 527, which leaves no zero
    // unit in the field.
    for (size_t at = 8; at < 8 + 520; at += 2) unterminated[at] = 'n';
    const Error named = Refused(unterminated);
    EXPECT_EQ(named.code, kCsvBadValue);
    EXPECT_EQ(named.message, u"The file name is not terminated within 260 characters.");
    // Brings back the file removed above, because the opens in the loops below read it again.
    WriteFile("s.csv", "a;\r\n");
    Ok(SetNameRequest(1, PathOf("no/such/folder.csv")));
    const Error unwritable = Refused(SaveRequest(1, 1));
    EXPECT_EQ(unwritable.code, kCsvWriteFailed);
    EXPECT_EQ(unwritable.message, u"Failed to write to the output file.");

    const struct {
        uint32_t mode;
        const char16_t* name;
    } refused[] = {{1, u"Read"}, {7, u"Unknown"}};
    // Open accepts both modes, 7 included; it is the save that refuses them. Overwrite is 1, so
    // the existing file cannot be the cause.
    for (const auto& r : refused) {
        ASSERT_EQ(Ok(OpenRequest(2, 4, path, r.mode)).size(), 2u);
        const Error e = Refused(SaveRequest(4, 1));
        EXPECT_EQ(e.code, kCsvNotAllowed);
        EXPECT_EQ(e.message, std::u16string(u"Saving not allowed with current Open Mode: ") + r.name +
                                 u"; Open the file with one of: ReadWrite, Write or Append as OpenMode.");
    }
    // Mode 0 was saved further up; these two are the other modes in which a save is allowed.
    for (uint32_t mode : {2u, 3u}) {
        ASSERT_EQ(Ok(OpenRequest(2, 4, path, mode)).size(), 2u);
        EXPECT_EQ(Ok(SaveRequest(4, 1)).size(), 2u) << mode;
    }
}

TEST_F(CsvServiceTest, OpenFailuresAnswerTheirCodeAndMessage) {
    const std::u16string path = WriteFile("o.csv", "x;\r\n");
    std::filesystem::create_directory(folder_ / "dir.csv");
    Bytes shortOpen = OpenRequest(2, 1, path);
    shortOpen.pop_back();
    // A name filling its 260 units: read on into the open mode behind it (0), it would name this
    // file, which is not the field's name.
    const std::u16string folder = PathOf("");
    // The folder path ends in a separator, so the n characters form the file name, and path and
    // name together come to exactly 260 units with no room for a zero.
    const std::u16string full = folder + std::u16string(260 - folder.size(), u'n');
    // The file really exists under the full path, so the expected answer "not found" can come from
    // the missing zero alone.
    WriteFile(Zov::Platform::Utf16ToUtf8(full.substr(folder.size())), "x;\r\n");
    const Bytes unterminated = OpenRequest(2, 1, full);
    ASSERT_EQ(::mkfifo((folder_ / "pipe.csv").c_str(), 0600), 0);  // no writer: opening it would block
    const struct {
        const char* what;
        Bytes request;
        uint32_t code;
        std::u16string message;
    } cases[] = {
        {"missing file", OpenRequest(2, 1, PathOf("missing.csv")), kCsvNotFound, u"The specified file could not be found."},
        {"name without its zero", unterminated, kCsvNotFound, u"The specified file could not be found."},
        {"encryption", OpenRequest(2, 1, path, 0, 1), kCsvBadValue, u"The value that was used for EncryptionMode is invalid."},
        {"handle type", OpenRequest(3, 1, path), kCsvBadValue, u"HandleType has an invalid value."},
        {"a folder", OpenRequest(2, 1, PathOf("dir.csv")), kCsvCannotOpen, u"The specified file could not be opened."},
        {"a pipe", OpenRequest(2, 1, PathOf("pipe.csv")), kCsvCannotOpen, u"The specified file could not be opened."},
        {"short body", shortOpen, kCsvBadSize,
         u"The used request has an invalid size. It might be incorrectly defined in ODX or you are using an outdated "
         u"ODX."},
    };
    // All cases name handle 1 and run one after another, so each failed open must leave it in a
    // state from which the next can be tried.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Error e = Refused(c.request);
        EXPECT_EQ(e.id, CS::kOpen);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.message);
    }
    // The failed opens left handle 1 without a file; an open file survives a missing name.
    EXPECT_EQ(Refused(HandleRequest(CS::kRowCount, 1)).message,
              u"You cannot call this service without opening a file before.");
    ASSERT_EQ(Ok(OpenRequest(2, 1, path)).size(), 2u);
    // The name is checked before the loaded table is given up: the row count below still answers
    // 1.
    EXPECT_EQ(Refused(OpenRequest(2, 1, PathOf("missing.csv"))).code, kCsvNotFound);
    EXPECT_EQ(Ok(HandleRequest(CS::kRowCount, 1)).at(2), 1u);
}

TEST_F(CsvServiceTest, HandlesAreCheckedAllocatedAndFreedWithTheirChannel) {
    const std::u16string path = WriteFile("h.csv", "a;\r\n");
    const std::u16string notInitialised =
        u"This handle is not initialized. Use a valid handle or call Open on this handle to initialize it.";
    const struct {
        uint32_t handle;
        uint32_t code;
        std::u16string message;
    } refused[] = {
        {0, kCsvNoFile,
         u"The default channel handle (0 or -1) was specified, but it is not initialized. Call Open to initialize the "
         u"handle."},
        {0xFFFFFFFF, kCsvNoFile,
         u"The default channel handle (0 or -1) was specified, but it is not initialized. Call Open to initialize the "
         u"handle."},
        {9, kCsvBadHandle, notInitialised},
        {513, kCsvBadHandle, u"The specified handle is invalid."},
    };
    // Handle 9 lies within 1 to 512 but was not opened, while 513 lies outside the range; the two
    // share a code and differ in the message.
    for (const auto& r : refused) {
        const Error e = Refused(HandleRequest(CS::kRowCount, r.handle));
        EXPECT_EQ(e.code, r.code) << r.handle;
        EXPECT_EQ(e.message, r.message) << r.handle;
    }

    // Handle 0 (or any outside 1 to 512) asks for the lowest free one.
    EXPECT_EQ(Ok(OpenRequest(2, 2, path)).at(1), 2u);
    // Handle 2 is taken by the open above, so the lowest free one is 1; the next request then gets
    // 3.
    EXPECT_EQ(Ok(OpenRequest(2, 0, path)).at(1), 1u);
    EXPECT_EQ(Ok(OpenRequest(2, 9999, path)).at(1), 3u);
    // Any channel uses a numbered table; the owner's close frees it, and Close keeps it.
    EXPECT_EQ(Ok(HandleRequest(CS::kRowCount, 2), 6).at(2), 1u);
    // A channel other than the owner may close the file. The handle stays reserved, so the next
    // request answers "no file" and not "bad handle".
    EXPECT_EQ(Ok(HandleRequest(CS::kClose, 2), 6).size(), 2u);
    EXPECT_EQ(Refused(HandleRequest(CS::kRowCount, 2)).code, kCsvNoFile);
    EXPECT_EQ(Refused(HandleRequest(CS::kClose, 2)).code, kCsvNoFile);
    // Closing channel 6 does not free the handle, because kChannel opened it; once kChannel
    // closes, the message changes to "not initialized".
    lib_.close(6, nullptr);
    EXPECT_EQ(Refused(HandleRequest(CS::kRowCount, 2)).code, kCsvNoFile);
    lib_.close(kChannel, nullptr);
    EXPECT_EQ(Refused(HandleRequest(CS::kRowCount, 2)).message, notInitialised);

    // Default tables belong to their channel.
    ASSERT_EQ(Ok(OpenRequest(1, 0, path), 6).size(), 2u);
    // Channel 6 has just opened its default table, yet kChannel still has none under the same
    // handle 0.
    EXPECT_EQ(Refused(HandleRequest(CS::kRowCount, kDefault)).code, kCsvNoFile);
    EXPECT_EQ(Ok(HandleRequest(CS::kRowCount, kDefault), 6).at(2), 1u);

    // Getting 1 to 512 in order also proves that closing the channel freed handles 1, 2 and 3 from
    // above; one still held would be skipped.
    for (uint32_t h = 1; h <= 512; ++h) ASSERT_EQ(Ok(OpenRequest(2, 0, path)).at(1), h);
    const Error full = Refused(OpenRequest(2, 0, path));
    EXPECT_EQ(full.code, kCsvNoFreeHandle);
    EXPECT_EQ(full.message, u"Too many handles are open. No new handle can be allocated.");
}

TEST_F(CsvServiceTest, ShortBodiesAndIdsWithoutAService) {
    const std::u16string path = WriteFile("b.csv", "a;\r\n");
    // The zero-filled requests below carry handle 0. With the default table open that handle is
    // good, so the size is what refuses them.
    ASSERT_EQ(Ok(OpenRequest(1, 0, path)).size(), 2u);
    // The sizes count the bytes behind the 4-byte id. FindRow, for example, needs handle, column
    // and text: 4 + 4 + 2048 = 2056.
    const std::pair<uint32_t, size_t> minimums[] = {{CS::kSetName, 524}, {CS::kSave, 5},     {CS::kGetRow, 8},
                                                    {CS::kFindRow, 2056}, {CS::kGetCell, 12}, {CS::kPutRow, 12},
                                                    {CS::kPutCell, 2064}, {CS::kFindAll, 2066}};
    for (const auto& [id, minimum] : minimums) {
        // One byte under the minimum. Even the shortest, Save with 5, still holds its complete
        // handle in the remaining 4 bytes.
        Bytes request(4 + minimum - 1, 0);
        Zov::Platform::StoreLE32(request.data(), id);
        const Error e = Refused(request);
        EXPECT_EQ(e.code, kCsvBadSize) << id;
        EXPECT_EQ(e.id, id);
    }
    // An Open too short for its fields takes its table first: the handle stays in use.
    Bytes shortOpen = OpenRequest(2, 0, path);
    shortOpen.pop_back();
    EXPECT_EQ(Refused(shortOpen).code, kCsvBadSize);
    // The answer is 2 because the short open before it kept handle 1.
    EXPECT_EQ(Ok(OpenRequest(2, 0, path)).at(1), 2u);
    EXPECT_EQ(Refused(Bytes{0x01, 0x04, 0, 0, 2, 0, 0, 0}).code, kCsvBadSize);  // no handle to choose by
    // Under 4 bytes of body: 10 and the previous answer stays.
    const Bytes previous = Ask(HandleRequest(CS::kRowCount, kDefault));
    EXPECT_EQ(Call(Bytes{0x05, 0x04, 0, 0, 1, 0, 0}).result, kRequestTooShort);
    EXPECT_EQ(ReadAnswer(), previous);
    // An id of the range without a service stores nothing once its handle is good.
    EXPECT_EQ(Call(HandleRequest(0x40C, kDefault)).result, 0u);
    EXPECT_EQ(ReadAnswer(), previous);
    // The handle is checked before the id: a bad handle is refused even for an id that no service
    // answers.
    EXPECT_EQ(Refused(HandleRequest(0x4FF, 77)).code, kCsvBadHandle);
}

TEST_F(CsvServiceTest, PutRowAppendsReplacesAndInserts) {
    ASSERT_EQ(Ok(OpenRequest(2, 1, WriteFile("r.csv", "r0;\r\nr1;\r\n"))).size(), 2u);
    // Mode 0 ignores the row index 99 and answers the index of the new row, which is 2 after r0
    // and r1.
    EXPECT_EQ(Ok(PutRowRequest(1, 0, 99, {u"a", u"", u"c"})), (std::vector<uint32_t>{CS::kPutRow, 1, 2}));
    EXPECT_EQ(GetRow(1, 2), (Row{u"a"}));  // an empty text after the first ends the row
    EXPECT_EQ(Ok(PutRowRequest(1, 1, 0, {u"", u"x"})).at(2), 0u);
    EXPECT_EQ(GetRow(1, 0), (Row{u" ", u"x"}));  // an empty first text is a cell
    // Mode 2 inserts before the given row, so r1 moves from index 1 to 2 and the appended row to
    // 3.
    EXPECT_EQ(Ok(PutRowRequest(1, 2, 1, {u"ins"})).at(2), 1u);
    EXPECT_EQ(AllRows(1), (std::vector<Row>{{u" ", u"x"}, {u"ins"}, {u"r1"}, {u"a"}}));

    // With 4 rows the last index is 3, so 4 is the first one outside and must be refused for a
    // replace.
    const Error outside = Refused(PutRowRequest(1, 1, 4, {u"z"}));
    EXPECT_EQ(outside.code, kCsvBadRow);
    EXPECT_EQ(outside.message, u"The specified RowIndex is out of bounds. Only 4 Rows are available in the file.");
    // Row 0 exists, so the refusal is due to mode 3 alone.
    EXPECT_EQ(Refused(PutRowRequest(1, 3, 0, {u"z"})).code, kCsvBadValue);

    ASSERT_EQ(Ok(OpenRequest(2, 2, WriteFile("ap.csv", "r0;\r\n"), 3)).size(), 2u);
    // In append mode a replace is refused although row 0 exists, while adding a row with mode 0
    // still works below.
    const Error append = Refused(PutRowRequest(2, 1, 0, {u"z"}));
    EXPECT_EQ(append.code, kCsvNotAllowed);
    EXPECT_EQ(append.message, u"The specified Operation is not allowed because this file was opened with "
                              u"OpenMode=Append. Either use Mode=RowAdd to append rows or open the file with another "
                              u"OpenMode.");
    EXPECT_EQ(Ok(PutRowRequest(2, 0, 0, {u"z"})).at(2), 1u);
}

TEST_F(CsvServiceTest, PutCellModes) {
    ASSERT_EQ(Ok(OpenRequest(2, 1, WriteFile("c.csv", "a;b;\r\nc;\r\n"))).size(), 2u);
    // Each step works on the table the one before it left, so the order is fixed. AddToRow ignores
    // column 7 and uses the first free one, 1. AddToColumn ignores row 9 and makes row 2 with an
    // empty cell before the text. The last step sets row 4 while there are 3 rows, so row 3
    // appears without cells.
    const struct {
        uint32_t mode, row, column;
        std::vector<uint32_t> answer;  // row and column answered
        std::vector<Row> rows;         // the table afterwards
    } steps[] = {
        {0, 1, 7, {1, 1}, {{u"a", u"b"}, {u"c", u"T"}}},                                  // AddToRow
        {1, 9, 1, {2, 1}, {{u"a", u"b"}, {u"c", u"T"}, {u" ", u"T"}}},                    // AddToColumn
        {3, 0, 0, {0, 0}, {{u"T", u"b"}, {u"c", u"T"}, {u" ", u"T"}}},                    // replace
        {4, 0, 1, {0, 1}, {{u"T", u"T", u"b"}, {u"c", u"T"}, {u" ", u"T"}}},              // insert
        {2, 4, 1, {4, 1}, {{u"T", u"T", u"b"}, {u"c", u"T"}, {u" ", u"T"}, {}, {u" ", u"T"}}},  // Set grows
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mode);
        const std::vector<uint32_t> a = Ok(PutCellRequest(1, s.mode, s.row, s.column, u"T"));
        // The first two words are the service id and the handle; the row and the column where the
        // text ended up follow.
        EXPECT_EQ(std::vector<uint32_t>(a.begin() + 2, a.end()), s.answer);
        EXPECT_EQ(AllRows(1), s.rows);
    }

    const std::u16string noCell = u"The row at the specified index has no cell at the specified index. Consider using "
                                  u"AddToRow or Set if you want to add a cell at the end.";
    // These run on the 5 rows left above. Row 5 is the first outside; column 3 lies beyond the
    // widest row, which has 3 cells; row 1 has 2 cells, so column 2 cannot be replaced; and row 3
    // has none, so even an insert at column 0 is refused.
    const struct {
        uint32_t mode, row, column, code;
        std::u16string message;
    } refused[] = {
        {0, 5, 0, kCsvBadRow, u"The specified RowIndex is out of bounds."},
        {1, 0, 3, kCsvBadColumn, u"The specified ColumnIndex is out of bounds."},
        {3, 1, 2, kCsvBadColumn, noCell},
        {4, 3, 0, kCsvBadColumn, noCell},
        {5, 0, 0, kCsvBadValue, u"The value specified for Mode is not valid."},
        {2, 0xFFFFFFFF, 0, kCsvBadRow, u"The specified RowIndex is out of bounds."},  // no table of 4 G rows
        {2, 0, 0xFFFFFFFF, kCsvBadColumn, u"The specified ColumnIndex is out of bounds."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.mode);
        const Error e = Refused(PutCellRequest(1, r.mode, r.row, r.column, u"X"));
        EXPECT_EQ(e.code, r.code);
        EXPECT_EQ(e.message, r.message);
    }
    // None of the refused requests added a row, not even the Set with a huge column on an existing
    // row.
    EXPECT_EQ(Ok(HandleRequest(CS::kRowCount, 1)).at(2), 5u);

    // Set on an empty table makes the rows before it without cells.
    ASSERT_EQ(Ok(OpenRequest(2, 2, WriteFile("e.csv", ""))).size(), 2u);
    // Row 2 is set while the table is empty, so rows 0 and 1 are created first, and an empty cell
    // before column 1.
    Ok(PutCellRequest(2, 2, 2, 1, u"v"));
    EXPECT_EQ(AllRows(2), (std::vector<Row>{{}, {}, {u" ", u"v"}}));
    // Append mode allows AddToColumn only.
    ASSERT_EQ(Ok(OpenRequest(2, 3, WriteFile("a.csv", "a;b;\r\n"), 3)).size(), 2u);
    EXPECT_EQ(Refused(PutCellRequest(3, 2, 0, 0, u"v")).code, kCsvNotAllowed);
    // Row 0 of the request is ignored; the text goes into a new row, index 1, behind the one
    // loaded from the file.
    EXPECT_EQ(Ok(PutCellRequest(3, 1, 0, 1, u"v")).at(2), 1u);
}

TEST_F(CsvServiceTest, ReadsOutsideTheTableAreRefused) {
    ASSERT_EQ(Ok(OpenRequest(2, 1, WriteFile("g.csv", "a;b;\r\nc;\r\n"))).size(), 2u);
    // The rows have 2 cells and 1 cell. A FindRow in column 1 finds no match in row 0 and then
    // stops at row 1, which lacks that column, so it answers a column error naming row 1. In
    // column 0 both rows can be compared, and the answer is that nothing was found.
    const struct {
        Bytes request;
        uint32_t code;
        std::u16string message;
    } cases[] = {
        {GetRowRequest(1, 2), kCsvBadRow, u"The specified RowIndex is out of bounds. Only 2 Rows are available in the file."},
        {GetCellRequest(1, 2, 0), kCsvBadRow,
         u"The specified row index is out of bounds. Row indices start with 0 and end at [RowCount - 1]."},
        {GetCellRequest(1, 1, 1), kCsvBadColumn,
         u"The specified column index is out of bounds. Column indices start with 0 and end at [ColumnCount - 1]."},
        {FindRowRequest(1, 1, u"nothing"), kCsvBadColumn, u"At Row Index 1: Only 1 Columns available."},
        {FindRowRequest(1, 0, u"zz"), kCsvNothingFound, u"The data you looked for was not found anywhere."},
        {FindAllRequest(1, 1, 2, 0, u"a", false, false), kCsvBadRow, u"The specified RowIndex is out of bounds."},
        {FindAllRequest(1, 0, 0, 0, u"zz", true, false), kCsvNothingFound, u"No matching data has been found."},
    };
    for (const auto& c : cases) {
        const Error e = Refused(c.request);
        EXPECT_EQ(e.code, c.code) << Zov::Platform::Utf16ToUtf8(c.message);
        EXPECT_EQ(e.message, c.message);
    }
}

TEST_F(CsvServiceTest, FindRowAndFindAll) {
    ASSERT_EQ(Ok(OpenRequest(2, 1, WriteFile("f.csv", "Key;Val;\r\nrpm;Engine Speed;\r\nRPM2;speed;\r\nx;yz;\r\n")))
                  .size(),
              2u);
    EXPECT_EQ(ListCells(Ask(FindRowRequest(1, 0, u"RPM")), 8), (Row{u"rpm", u"Engine Speed"}));  // case ignored

    struct Match {
        uint32_t row, column;
        Row cells;
        bool operator==(const Match&) const = default;
    };
    auto findAll = [&](uint32_t kind, uint32_t row, uint32_t column, const std::u16string& text, bool ignoreCase,
                       bool whole) {
        const Bytes a = Ask(FindAllRequest(1, kind, row, column, text, ignoreCase, whole));
        std::vector<Match> matches;
        EXPECT_EQ(Zov::Platform::LoadLE32(a.data()), CS::kFindAll);
        // Matches follow one another behind the 8-byte head, each with its row, its column and the
        // whole row as a list. The list length varies, so it must be read to find the next match.
        for (size_t at = 8; at + 8 <= a.size();) {
            Match m{Zov::Platform::LoadLE32(a.data() + at), Zov::Platform::LoadLE32(a.data() + at + 4), {}};
            size_t units = 0;
            m.cells = ListCells(a, at + 8, &units);
            // For the row rpm, Engine Speed the list has 4 + 13 + 2 = 19 units, so the match takes
            // 8 + 38 = 46 bytes and the next one starts at byte 54.
            at += 8 + 2 * units;
            matches.push_back(std::move(m));
        }
        return matches;
    };
    const Row r1{u"rpm", u"Engine Speed"}, r2{u"RPM2", u"speed"};
    // Kind 0 searches the whole table. With case respected, "Engine Speed" does not match because
    // of its capital S; the next call ignores case and finds both rows.
    EXPECT_EQ(findAll(0, 0, 0, u"speed", false, false), (std::vector<Match>{{2, 1, r2}}));
    EXPECT_EQ(findAll(0, 0, 0, u"speed", true, false), (std::vector<Match>{{1, 1, r1}, {2, 1, r2}}));
    EXPECT_EQ(findAll(0, 0, 0, u"rpm", true, false), (std::vector<Match>{{1, 0, r1}, {2, 0, r2}}));
    // Comparing whole cells drops RPM2, which matched above because it contains the text.
    EXPECT_EQ(findAll(0, 0, 0, u"rpm", true, true), (std::vector<Match>{{1, 0, r1}}));
    // Kind 1 looks at the given row alone: "Engine Speed" in row 1 is left out, and "speed" equals
    // the text when case is ignored.
    EXPECT_EQ(findAll(1, 2, 0, u"SPEED", true, true), (std::vector<Match>{{2, 1, r2}}));
    // Kind 2 looks at the given column alone, so the e in "Key" does not count, and a cell with
    // several matches is reported once.
    EXPECT_EQ(findAll(2, 0, 1, u"e", false, false),
              (std::vector<Match>{{1, 1, r1}, {2, 1, r2}}));
    // The text does occur in the table; an unknown kind answers that nothing was found, not that a
    // value is bad.
    EXPECT_EQ(Refused(FindAllRequest(1, 3, 0, 0, u"rpm", true, false)).code, kCsvNothingFound);
}

TEST_F(CsvServiceTest, LongRowsAreCutInTheirList) {
    ASSERT_EQ(Ok(OpenRequest(2, 1, WriteFile("l.csv", ""))).size(), 2u);
    // Twenty cells of 1000 units: the list holds characters up to unit 16380.
    const Row cells(20, std::u16string(1000, u'w'));
    EXPECT_EQ(Ok(PutRowRequest(1, 0, 0, cells)).at(2), 0u);
    const Row stored = GetRow(1, 0);
    // Sixteen cells with their zeros take 16 * 1001 = 16016 units; a seventeenth would reach 17017
    // and pass the limit, so PutRow stored no more.
    ASSERT_EQ(stored.size(), 16u);  // the slots taken while the list stayed within 16380 units
    // Mode 0 of PutCell adds to the row without that limit, which is how the row becomes longer
    // than its list can show.
    Ok(PutCellRequest(1, 0, 0, 0, std::u16string(1000, u'v')));  // a 17th cell
    const Bytes answer = Ask(GetRowRequest(1, 0));
    size_t units = 0;
    const Row listed = ListCells(answer, 8, &units);
    ASSERT_EQ(listed.size(), 17u);
    // The last cell starts at unit 16016 and may run up to unit 16380, so 16381 - 16016 = 365 of
    // its 1000 characters are listed.
    EXPECT_EQ(listed.back(), std::u16string(16381 - 16 * 1001, u'v'));
    // Three zeros follow the cut cell, at units 16381 to 16383: its own, the end mark and the one
    // after it. The list fills its field exactly.
    EXPECT_EQ(units, 16384u);
}

TEST_F(CsvServiceTest, ChannelsShareANumberedTableSafely) {
    ASSERT_EQ(Ok(OpenRequest(2, 1, WriteFile("p.csv", ""))).size(), 2u);
    constexpr int kRows = 200;
    // Each thread has its own channel and answer buffer, so the table behind handle 1, opened by a
    // third channel, is what they share.
    auto writer = [&](uint32_t channel) {
        for (int i = 0; i < kRows; ++i) {
            Bytes request = PutRowRequest(1, 0, 0, {u"row"});
            Bytes area(kProtResponseCapacity);
            uint32_t length = uint32_t(area.size());
            lib_.request(channel, request.data(), uint32_t(request.size()), area.data(), &length, nullptr, nullptr, 0);
        }
    };
    std::thread a(writer, 6), b(writer, 7);
    a.join();
    b.join();
    // Every append adds one row, so an update lost between the two threads would leave fewer than
    // 400.
    EXPECT_EQ(Ok(HandleRequest(CS::kRowCount, 1)).at(2), uint32_t(2 * kRows));
}

}  // namespace
}  // namespace FileTest
