// File objects on real files: every open mode, formatted writing and reading, time-stamped
// lines, escapes, checks and closing; short and malformed requests.

#include "FileFixture.h"

#include "FileCodes.h"

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Text.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace FileTest {
namespace {

// Whether `text` fits `pattern`, where '#' stands for one decimal digit.
bool Fits(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
    return true;
}

using namespace Zov::File1;
using W = std::vector<uint32_t>;

class FileServiceTest : public FileFixture {
protected:
    std::u16string Path(const std::string& name) const { return Zov::Platform::Widen((folder_ / name).string()); }
    std::string Contents(const std::string& name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    // Opens and answers the handle (0 on failure, with the result in `result`).
    uint32_t Open(uint32_t mode, const std::string& name, uint32_t* result = nullptr) {
        const W w = Words(Call(FileRequests::Open(mode, Path(name))).response);
        EXPECT_EQ(w.size(), 4u);
        if (result) *result = w.size() > 2 ? w[2] : 99;
        return w.size() > 1 ? w[1] : 0;
    }
    static Bytes I32(int32_t v) {
        Bytes b(4);
        Zov::Platform::StoreLE32(b.data(), uint32_t(v));
        return b;
    }
};

TEST_F(FileServiceTest, OpenModes) {
    Write("existing.txt", "line\n");
    const struct {
        uint32_t mode;
        const char* name;
        bool opens;
        uint32_t result;
    } cases[] = {
        {1, "existing.txt", true, 0}, {1, "missing.txt", false, 1},  {2, "new2.txt", true, 0},
        {3, "existing.txt", true, 0}, {3, "missing3.txt", false, 1}, {4, "new4.txt", true, 0},
        {5, "new5.txt", true, 0},     {7, "existing.txt", false, 8}, {255, "existing.txt", false, 8},
        {2, "no-folder/x.txt", false, 2},
    };
    for (const auto& c : cases) {
        uint32_t result = 0;
        const uint32_t handle = Open(c.mode, c.name, &result);
        EXPECT_EQ(handle != 0, c.opens) << c.mode << " " << c.name;
        EXPECT_EQ(result, c.result) << c.mode << " " << c.name;
    }
    EXPECT_TRUE(std::filesystem::exists(folder_ / "new2.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing3.txt"));
}

// A path written the Windows way names the same file: '\' separates folders as '/' does, as
// for every file the library opens.
TEST_F(FileServiceTest, BackslashPathsNameTheHostsFiles) {
    std::filesystem::create_directory(folder_ / "sub");
    const std::u16string windows = WindowsPath(Path("sub/w.txt"));
    const W opened = Words(Call(FileRequests::Open(2, windows)).response);
    ASSERT_EQ(opened.size(), 4u);
    ASSERT_NE(opened[1], 0u);
    EXPECT_EQ(Words(Call(FileRequests::Formatted(4, opened[1], u"V=%d", I32(3))).response), (W{4, 0, 0}));
    EXPECT_EQ(Contents("sub/w.txt"), "V=3");
    EXPECT_EQ(Words(Call(RequestWithText(5, {}, windows)).response), (W{5, 0, 0}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
}

TEST_F(FileServiceTest, TimeStampedNameOfModeSix) {
    ASSERT_NE(Open(6, "log.txt"), 0u);
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(folder_))
        found |= Fits(e.path().filename().string(), "log_########_######.txt");
    EXPECT_TRUE(found);
}

TEST_F(FileServiceTest, WriteThenReadBackWithEscapes) {
    const uint32_t out = Open(2, "data.txt");
    ASSERT_NE(out, 0u);
    EXPECT_EQ(Words(Call(FileRequests::Formatted(4, out, u"V=%d\\n", I32(42))).response), (W{4, 0, 0}));
    EXPECT_EQ(Words(Call(FileRequests::Formatted(8, out, u"V=%d\\n", I32(43))).response), (W{8, 0, 0}));
    EXPECT_EQ(Words(Call(FileRequests::Formatted(4, out, u"\\n%d;%d\\n", [] {
                             Bytes b = I32(1);
                             Bytes c = I32(2);
                             b.insert(b.end(), c.begin(), c.end());
                             return b;
                         }())).response),
              (W{4, 0, 0}));
    EXPECT_EQ(Contents("data.txt"), "V=42\nV=43\\n\n1;2\n");
    EXPECT_EQ(Words(Call(Request(2, {out})).response), (W{2, 0, 0}));

    const uint32_t in = Open(1, "data.txt");
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"V=%d")).response), (W{3, 0, 42, 0}));
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"V=%d")).response), (W{3, 0, 43, 0}));
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"%&d;%d")).response), (W{3, 0, 2, 0}));
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"%d")).response), (W{3, Number(kEndOfFile), 0}));
}

TEST_F(FileServiceTest, TimeStampedLine) {
    const uint32_t out = Open(2, "t.txt");
    EXPECT_EQ(Words(Call(FileRequests::Formatted(7, out, u" n=%d\\n", I32(5))).response), (W{7, 0, 0}));
    EXPECT_TRUE(Fits(Contents("t.txt"), "####/##/## ##:##:## n=5\n")) << Contents("t.txt");
}

// A file is read as a text stream: a line ending in CR LF reads as one ending in a line feed.
TEST_F(FileServiceTest, LinesEndingInCrLfReadAsText) {
    Write("crlf.txt", "name=first\r\nnext=2\r\n");
    const uint32_t in = Open(1, "crlf.txt");
    const Bytes name = Call(FileRequests::Read(in, u"name=%@")).response;
    Bytes expected = {3, 0, 0, 0, 0, 0, 0, 0};
    for (char c : std::string("first")) expected.insert(expected.end(), {uint8_t(c), 0});
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(name, expected);
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"next=%d")).response), (W{3, 0, 2, 0}));
}

// "%b" reads a serial port's answer as its bytes; a file's line is read as text like any other,
// and the reading of its values stops at "%b", which is no conversion of a text.
TEST_F(FileServiceTest, AFileLineIsReadAsTextAlsoForB) {
    Write("b.txt", std::string("7 a\x01\xff\n8\n", 8));
    const uint32_t in = Open(1, "b.txt");
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"%d %b%d")).response), (W{3, 0, 7, 0}));
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"%d")).response), (W{3, 0, 8, 0}));
}

// A read takes a whole line, however long: one of more than 2000 characters (its line end
// counted) answers 0xC, and the next read begins with the next line.
TEST_F(FileServiceTest, LinesLongerThanTwoThousandCharactersAreTakenWhole) {
    Write("long.txt", std::string(10000, 'x') + "\n7\n" + std::string(1999, 'x') + "\n" + std::string(2000, 'y') +
                          "\n8\n");
    const uint32_t in = Open(1, "long.txt");
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"%d")).response), (W{3, 0xC, 0}));
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"%d")).response), (W{3, 0, 7, 0}));
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"x%d")).response), (W{3, 0, 0, 0}));  // 2000 with its end
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"%d")).response), (W{3, 0xC, 0}));
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"%d")).response), (W{3, 0, 8, 0}));
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"%d")).response), (W{3, Number(kEndOfFile), 0}));
}

// A write the file does not take is answered with 2; the object stays open.
TEST_F(FileServiceTest, AWriteTheFileRefusesAnswers2) {
    Write("r.txt", "x\n");
    const uint32_t in = Open(1, "r.txt");
    for (uint32_t id : {4u, 7u, 8u})
        EXPECT_EQ(Words(Call(FileRequests::Formatted(id, in, u"V=%d\\n", I32(1))).response), (W{id, 2, 0})) << id;
    // A refused send of 16, 17 or 23 fails the call before anything is read.
    for (uint32_t id : {16u, 17u, 23u}) {
        const Answer a = Call(FileRequests::Formatted(id, in, u"%s", {'V', 0, 0, 0}));
        EXPECT_EQ(a.result, kNegResponse) << id;
        EXPECT_EQ(Words(a.response), (W{id, 2, 0})) << id;
    }
    EXPECT_EQ(Words(Call(FileRequests::Read(in, u"%s")).response)[1], 0u);
    EXPECT_EQ(Contents("r.txt"), "x\n");
}

// Sending takes place before the read format is looked at: a format without its zero in its field
// fails the read that follows (16), and the write-only service (23) does not read at all.
TEST_F(FileServiceTest, SendingComesBeforeTheReadFormatsCheck) {
    const uint32_t out = Open(5, "s.txt");
    const std::u16string unterminated(128, u'x');
    auto text = [](const char16_t* t) {
        Bytes b;
        for (const char16_t* c = t; *c; ++c) b.insert(b.end(), {uint8_t(*c), uint8_t(*c >> 8)});
        b.insert(b.end(), {0, 0});
        return b;
    };
    const Answer written = Call(FileRequests::Formatted(23, out, unterminated, text(u"one\\n")));
    EXPECT_EQ(written.result, 0u);
    EXPECT_EQ(Words(written.response), (W{23, 0, 0}));
    const Answer read = Call(FileRequests::Formatted(16, out, unterminated, text(u"two\\n")));
    EXPECT_EQ(read.result, kNegResponse);
    EXPECT_EQ(Words(read.response), (W{16, Number(kStringMismatch), 0}));
    EXPECT_EQ(Contents("s.txt"), "one\ntwo\n");
}

// A text value of a write ends before byte 4096 of the request, or it is empty.
TEST_F(FileServiceTest, ATextValueEndsBeforeByte4096) {
    const uint32_t out = Open(2, "t.txt");
    Bytes late(4096 - 264, 'a');  // 'a' 'a' units up to byte 4096, then "b" and its zero
    late.insert(late.end(), {'b', 0, 0, 0});
    EXPECT_EQ(Words(Call(FileRequests::Formatted(4, out, u"[%s]", late)).response), (W{4, 0, 0}));
    Bytes early = {'o', 0, 'k', 0, 0, 0};
    early.resize(5000, 0);
    EXPECT_EQ(Words(Call(FileRequests::Formatted(4, out, u"[%s]", early)).response), (W{4, 0, 0}));
    // The piece of the text without its zero is empty, the "[" before the conversion too.
    EXPECT_EQ(Contents("t.txt"), "][ok]");
    // So is the text that 16, 17 and 23 send.
    const uint32_t sent = Open(5, "sent.txt");
    for (uint32_t id : {16u, 17u, 23u}) {
        Call(FileRequests::Formatted(id, sent, u"", late));
        Call(FileRequests::Formatted(id, sent, u"", early));
    }
    EXPECT_EQ(Contents("sent.txt"), "okokok");
}

TEST_F(FileServiceTest, CheckThatAFileCanBeRead) {
    Write("here.txt", "x");
    EXPECT_EQ(Words(Call(RequestWithText(5, {}, Path("here.txt"))).response), (W{5, 0, 0}));
    EXPECT_EQ(Words(Call(RequestWithText(5, {}, Path("gone.txt"))).response), (W{5, 1, 0}));
    EXPECT_EQ(Words(Call(Request(5)).response), (W{5, 1, 0}));
}

TEST_F(FileServiceTest, MalformedRequestsAnswerAnErrorAndReadNothingPastTheEnd) {
    const uint32_t out = Open(2, "m.txt");
    // A format without its zero inside bytes 8 to 263.
    Bytes unterminated = FileRequests::Formatted(4, out, std::u16string(128, u'x'));
    EXPECT_EQ(Words(Call(unterminated).response), (W{4, Number(kStringMismatch), 0}));
    // A format that wants more values than the request carries.
    EXPECT_EQ(Words(Call(FileRequests::Formatted(4, out, u"%d %d", I32(1))).response), (W{4, 1, 0}));
    // A write request that ends inside its format field: the format must end before the request.
    Bytes cut = FileRequests::Formatted(4, out, u"%d");
    cut.resize(10);
    EXPECT_EQ(Words(Call(cut).response), (W{4, Number(kStringMismatch), 0}));
    // A read format without its zero.
    Bytes read = FileRequests::Read(out, u"%d");
    read.resize(read.size() - 2);
    EXPECT_EQ(Words(Call(read).response), (W{3, Number(kStringMismatch), 0}));
    // Objects that do not exist.
    for (uint32_t id : {2u, 3u, 4u, 7u, 8u}) {
        const W w = Words(Call(FileRequests::Formatted(id, 0x7777, u"%d", I32(1))).response);
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(w[1], Number(kFileNotOpened)) << id;
    }
    const Answer send = Call(FileRequests::Formatted(16, 0x7777, u"%d"));
    EXPECT_EQ(send.result, kNegResponse);
    EXPECT_EQ(Words(send.response), (W{16, 3, 0}));
    EXPECT_EQ(Contents("m.txt"), "");
}

TEST_F(FileServiceTest, CloseEndsTheObjectAndPCloseEndsThemAll) {
    const uint32_t a = Open(2, "a.txt");
    const uint32_t b = Open(2, "b.txt");
    EXPECT_NE(a, b);
    EXPECT_EQ(Words(Call(Request(2, {a})).response), (W{2, 0, 0}));
    EXPECT_EQ(Words(Call(Request(2, {a})).response), (W{2, 3, 0}));
    EXPECT_EQ(lib_.close(kChannel, nullptr), 0u);
    EXPECT_EQ(Words(Call(FileRequests::Formatted(4, b, u"x")).response), (W{4, 3, 0}));
}

}  // namespace
}  // namespace FileTest
