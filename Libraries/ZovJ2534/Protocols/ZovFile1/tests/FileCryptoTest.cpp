// The encryption and checksum services through the library's entry points: files and texts
// encrypted as other installations do, round trips, in-place work that never loses the
// original, file objects and in-memory destinations, and every error answer.

#include "FileFixture.h"

#include "FileCipher.h"

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Text.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>
#include <sstream>

namespace FileTest {
namespace {

using Zov::Platform::LoadLE32;
using Zov::Platform::StoreLE16;
using Zov::Platform::StoreLE32;

// 32 digits make the 16-byte key. The second key is just as well formed, so a refusal with it
// comes from the ciphertext's padding and not from the key length.
const std::string kKey = "2B7E151628AED2A6ABF7158809CF4F3C";
const std::string kOtherKey = "000102030405060708090A0B0C0D0E0F";

// A request: the id and a zeroed body of `bodySize` bytes; the setters take body offsets.
struct CryptoRequest {
    Bytes bytes;
    // Four bytes of id come before the body, and the setters add them: U32(520, v) writes at byte
    // 524. Nothing checks the bounds, so offset and text have to fit in bodySize.
    CryptoRequest(uint32_t id, size_t bodySize) : bytes(4 + bodySize, 0) { StoreLE32(bytes.data(), id); }
    CryptoRequest& U32(size_t at, uint32_t v) {
        StoreLE32(bytes.data() + 4 + at, v);
        return *this;
    }
    CryptoRequest& Text16(size_t at, std::u16string_view text) {
        // Writes no terminator. The zeroed body ends the text, unless the text fills its field
        // completely.
        for (size_t i = 0; i < text.size(); ++i) StoreLE16(bytes.data() + 4 + at + 2 * i, uint16_t(text[i]));
        return *this;
    }
    CryptoRequest& Text8(size_t at, std::string_view text) {
        std::copy(text.begin(), text.end(), bytes.begin() + 4 + at);
        return *this;
    }
};

// Body layout: 520 bytes of path (260 UTF-16 units), the handle at 520, the mode at 524 and 128
// bytes of key text from 528 to 655. With handle 0 the path names the input as well as the output;
// with another handle the input comes from that file object.
Bytes EncryptFile(std::u16string_view path, const std::string& key, uint32_t handle = 0, uint32_t mode = 1) {
    return CryptoRequest(0x501, 656).Text16(0, path).U32(520, handle).U32(524, mode).Text8(528, key).bytes;
}
// Two path fields of 520 bytes, then the mode at 1040 and the key from 1044 to 1171. Equal paths
// decrypt in place.
Bytes DecryptFile(std::u16string_view source, std::u16string_view destination, const std::string& key,
                  uint32_t mode = 1) {
    return CryptoRequest(0x502, 1172).Text16(0, source).Text16(520, destination).U32(1040, mode).Text8(1044, key).bytes;
}
Bytes Checksum(std::u16string_view path) { return CryptoRequest(0x503, 524).Text16(0, path).bytes; }
// The text field holds 8192 UTF-16 units, that is 16384 bytes; mode and key follow directly, so a
// longer text would run into them.
Bytes EncryptText(std::u16string_view text, const std::string& key, uint32_t mode = 1) {
    return CryptoRequest(0x504, 16516).Text16(0, text).U32(16384, mode).Text8(16388, key).bytes;
}
Bytes DecryptText(std::string_view hex, const std::string& key, uint32_t mode = 1) {
    return CryptoRequest(0x505, 65668).Text8(0, hex).U32(65536, mode).Text8(65540, key).bytes;
}

struct ErrorAnswer {
    uint32_t tag = 0, id = 0, code = 0;
    std::u16string message;
};

// An answer of another size gives the all-zero default, so a request that succeeded by mistake
// fails the caller's code check. 4108 bytes are three words and 4096 bytes of message, at most
// 2048 units; the loop stops at the first zero unit or at the end.
ErrorAnswer ParseError(const Bytes& a) {
    ErrorAnswer e;
    if (a.size() != 4108) return e;
    e.tag = LoadLE32(a.data());
    e.id = LoadLE32(a.data() + 4);
    e.code = LoadLE32(a.data() + 8);
    for (size_t at = 12; at < a.size() && Zov::Platform::LoadLE16(a.data() + at) != 0; at += 2)
        e.message.push_back(char16_t(Zov::Platform::LoadLE16(a.data() + at)));
    return e;
}

std::string AsText(const Bytes& b) { return {b.begin(), b.end()}; }
Bytes AsBytes(std::string_view s) { return {s.begin(), s.end()}; }

// Adds file helpers over the test's folder and two ways to judge a request. Succeed and Fail both
// expect result 0, because these services report their errors in the stored answer and not in the
// return value.
class FileCryptoTest : public FileFixture {
protected:
    std::u16string Path(const std::string& name) const { return Zov::Platform::Utf8ToUtf16((folder_ / name).string()); }
    // A missing file reads as empty, so the tests check for absence with exists instead.
    Bytes Contents(const std::string& name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return AsBytes(s.str());
    }
    void Write(const std::string& name, const Bytes& content) const {
        // The temporary stream truncates an older file and closes at the end of the statement, so
        // the content is written out before the next request opens it.
        std::ofstream(folder_ / name, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                             std::streamsize(content.size()));
    }
    // Runs a request that must succeed and returns the whole stored answer.
    Bytes Succeed(const Bytes& request) {
        const Answer a = Call(request);
        EXPECT_EQ(a.result, 0u);
        const Bytes answer = ReadAnswer();
        // Size tells success from error: the error answer has 4108 bytes, and the successful
        // answers in these tests have other sizes, such as 8, 12, 16, 16388 or 65540. The message
        // is printed when an error comes unexpectedly.
        EXPECT_NE(answer.size(), 4108u) << Zov::Platform::Utf16ToUtf8(ParseError(answer).message);
        return answer;
    }
    ErrorAnswer Fail(const Bytes& request) {
        EXPECT_EQ(Call(request).result, 0u);
        return ParseError(ReadAnswer());
    }
};

Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& v : b) v = uint8_t(gen());
    return b;
}

Zov::File1::Cipher::Key Key(const std::string& text) { return *Zov::File1::Cipher::KeyFromText(text); }

// Padding adds at least one byte, so a full block gains another: 15 gives 16, 16 gives 32, and 0
// gives 16.
size_t Padded(size_t n) { return (n / 16 + 1) * 16; }

// Sizes around the block edges, and a large file.
TEST_F(FileCryptoTest, FilesRoundTripByPathAndInPlace) {
    for (size_t size : {size_t(1), size_t(15), size_t(16), size_t(32), size_t(4097), size_t(3u << 20) + 5}) {
        SCOPED_TRACE(size);
        const Bytes plain = RandomBytes(size, unsigned(size));
        Write("data.bin", plain);
        const Bytes encryptAnswer = Succeed(EncryptFile(Path("data.bin"), kKey));
        EXPECT_EQ(Words(encryptAnswer), (std::vector<uint32_t>{0x501, 0}));
        const Bytes cipher = Contents("data.bin");
        ASSERT_EQ(cipher.size(), Padded(size));
        EXPECT_EQ(cipher, Zov::File1::Cipher::Encrypt(plain, Key(kKey)));

        // The last two words are the file object handles; they stay 0 when the destination is a
        // path.
        EXPECT_EQ(Words(Succeed(DecryptFile(Path("data.bin"), Path("plain.bin"), kKey))),
                  (std::vector<uint32_t>{0x502, 0, 0, 0}));
        EXPECT_EQ(Contents("plain.bin"), plain);
        EXPECT_EQ(Contents("data.bin"), cipher);

        Succeed(DecryptFile(Path("data.bin"), Path("data.bin"), kKey));  // in place
        EXPECT_EQ(Contents("data.bin"), plain);
    }
}

// Files written by another implementation of the format decrypt here, and the other way round.
TEST_F(FileCryptoTest, FilesMatchOtherInstallations) {
    const Bytes theirs = *Zov::File1::Cipher::FromHex(
        "09A72885FA7FA7B8CAF96664B7456679421E389D2CFF1C6F964709472AE1DF703FBBE260F99C5FE36B5BA49466DE20CE");
    Write("theirs.enc", theirs);
    Succeed(DecryptFile(Path("theirs.enc"), Path("theirs.txt"), kKey));
    EXPECT_EQ(AsText(Contents("theirs.txt")), "The quick brown fox jumps over the lazy dog");
    // Encrypting the decrypted text again gives the same bytes because the vector is fixed.
    Succeed(EncryptFile(Path("theirs.txt"), kKey));
    EXPECT_EQ(Contents("theirs.txt"), theirs);
}

TEST_F(FileCryptoTest, EncryptsAnOpenFileObjectAndClosesIt) {
    Write("source.txt", AsBytes("skipped\nsecret rest\n"));
    const uint32_t handle = Words(Call(FileRequests::Open(1, Path("source.txt"))).response)[1];
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(Words(Call(FileRequests::Read(handle, u"%s")).response)[1], 0u);  // reads the first line

    // The stream is encrypted from its position; the result goes to the path.
    Succeed(EncryptFile(Path("out.enc"), kKey, handle));
    EXPECT_EQ(Contents("out.enc"), Zov::File1::Cipher::Encrypt(AsBytes("secret rest\n"), Key(kKey)));
    // Service 2 closes a file object. Its code 3 here shows that the handle is gone; closing one
    // that is still open answers 0, as with the memory objects below.
    EXPECT_EQ(Words(Call(Request(2, {handle})).response)[1], 3u) << "file object still open";

    // A key refused after the read: the file object is closed all the same, nothing written.
    const uint32_t second = Words(Call(FileRequests::Open(1, Path("source.txt"))).response)[1];
    const ErrorAnswer e = Fail(EncryptFile(Path("out2.enc"), kKey + "0", second));
    EXPECT_EQ(e.code, 0xB0065u);
    EXPECT_EQ(Words(Call(Request(2, {second})).response)[1], 3u);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out2.enc"));
}

// The original is replaced only once its encrypted form is completely written.
TEST_F(FileCryptoTest, FailedWriteLeavesTheOriginalIntact) {
    const Bytes plain = RandomBytes(100000, 7);
    Write("keep.bin", plain);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignoring it first
    // turns the failure into a write error that the service can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers the soft limit alone: raising it back up to the untouched hard limit needs no
    // privilege. The 100000-byte original encrypts to 100016 bytes, well over 50000.
    small.rlim_cur = 50000;  // every write beyond this fails with EFBIG
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ErrorAnswer e = Fail(EncryptFile(Path("keep.bin"), kKey));
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Comes after the limit is restored, so that no write can meet the small limit with the deadly
    // default action in force.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(e.code, 0xB0063u);
    EXPECT_TRUE(e.message.starts_with(u"Failed to write to output file - ")) << Zov::Platform::Utf16ToUtf8(e.message);
    EXPECT_EQ(Contents("keep.bin"), plain);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

// A wrong key is found before the destination is touched, so in-place decryption keeps the file.
TEST_F(FileCryptoTest, WrongKeyLeavesTheDestination) {
    Write("doc.txt", AsBytes("a document"));
    Succeed(EncryptFile(Path("doc.txt"), kKey));
    const Bytes cipher = Contents("doc.txt");
    Write("other.txt", AsBytes("untouched"));
    // The first round decrypts onto the source itself, the second onto an unrelated file that must
    // keep its content.
    for (const char* destination : {"doc.txt", "other.txt"}) {
        SCOPED_TRACE(destination);
        const ErrorAnswer e = Fail(DecryptFile(Path("doc.txt"), Path(destination), kOtherKey));
        EXPECT_EQ(e.code, 0xB0067u);
        EXPECT_NE(e.message.find(u"padding"), std::u16string::npos) << Zov::Platform::Utf16ToUtf8(e.message);
    }
    EXPECT_EQ(Contents("doc.txt"), cipher);
    EXPECT_EQ(AsText(Contents("other.txt")), "untouched");
}

// "Memory": the plaintext comes back through two file objects, however large it is.
TEST_F(FileCryptoTest, DecryptsIntoMemoryFileObjects) {
    // The second size gives 300011 bytes, more than the 65536 that a Linux pipe holds by default
    // and more than the 262143 that the answer store keeps, so neither may limit the result.
    for (size_t tail : {size_t(0), size_t(300000)}) {
        SCOPED_TRACE(tail);
        const std::string plain = "first line\n" + std::string(tail, 'x');
        Write("m.bin", AsBytes(plain));
        Succeed(EncryptFile(Path("m.bin"), kKey));
        const std::vector<uint32_t> w = Words(Succeed(DecryptFile(Path("m.bin"), u"mEMORY", kKey)));
        ASSERT_EQ(w.size(), 4u);
        EXPECT_EQ(w[0], 0x502u);
        ASSERT_NE(w[2], 0u);
        ASSERT_NE(w[3], 0u);
        EXPECT_FALSE(std::filesystem::exists(folder_ / "mEMORY"));

        // The answer has the id and a code in its first 8 bytes, then the line in UTF-16LE with
        // its terminator, here 10 * 2 + 2 = 22 bytes, then 4 more bytes that are left out of the
        // comparison.
        const Bytes read = Call(FileRequests::Read(w[2], u"%@")).response;
        ASSERT_GE(read.size(), 8u);
        EXPECT_EQ(Words(read)[1], 0u);
        Bytes line;
        for (char c : std::string("first line")) line.insert(line.end(), {uint8_t(c), 0});
        line.insert(line.end(), {0, 0});
        EXPECT_EQ(Bytes(read.begin() + 8, read.end() - 4), line);
        // The two file objects belong to the caller now, and both have to be closed; 0 confirms
        // that each was still open.
        EXPECT_EQ(Words(Call(Request(2, {w[2]})).response)[1], 0u);
        EXPECT_EQ(Words(Call(Request(2, {w[3]})).response)[1], 0u);
    }
}

TEST_F(FileCryptoTest, ChecksumOfAFile) {
    Write("nine.txt", AsBytes("123456789"));
    EXPECT_EQ(Words(Succeed(Checksum(Path("nine.txt")))), (std::vector<uint32_t>{0x503, 0, 0xCBF43926}));
}

// Paths written the Windows way name the same files: every '\\' is a folder separator.
TEST_F(FileCryptoTest, BackslashPathsNameTheHostsFiles) {
    std::filesystem::create_directory(folder_ / "sub");
    Write("sub/nine.txt", AsBytes("123456789"));
    auto windowsPath = [&](const std::string& name) { return WindowsPath(Path(name)); };
    EXPECT_EQ(Words(Succeed(Checksum(windowsPath("sub/nine.txt")))), (std::vector<uint32_t>{0x503, 0, 0xCBF43926}));
    Succeed(EncryptFile(windowsPath("sub/nine.txt"), kKey));
    // Looks under the host's path, so a new file with backslashes in its name would not pass for
    // the encrypted one.
    EXPECT_EQ(Contents("sub/nine.txt"), Zov::File1::Cipher::Encrypt(AsBytes("123456789"), Key(kKey)));
    Succeed(DecryptFile(windowsPath("sub/nine.txt"), windowsPath("sub/plain.txt"), kKey));
    EXPECT_EQ(AsText(Contents("sub/plain.txt")), "123456789");
}

TEST_F(FileCryptoTest, TextsEncryptToHexAndBack) {
    struct Case {
        std::u16string text;
        std::string hex;  // empty: only the round trip is checked
    };
    const Case cases[] = {
        {u"", "FF3688506E09F738666FD65C79921222"},  // one block of padding
        {u"hi", "85C92987AAF48CBEEFE184D25A856BE8"},
        {u"Gr\u00FC\u00DFe \u20AC \u00E9t\u00E9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Zov::Platform::Utf16ToUtf8(c.text));
        const Bytes answer = Succeed(EncryptText(c.text, kKey));
        ASSERT_EQ(answer.size(), 65540u);
        EXPECT_EQ(LoadLE32(answer.data()), 0x504u);
        // Built from a pointer, the string ends at the first zero byte of the field, so its length
        // is that of the hexadecimal text.
        const std::string hex(reinterpret_cast<const char*>(answer.data() + 4));
        if (!c.hex.empty()) {
            EXPECT_EQ(hex, c.hex);
        }
        // Two bytes for each unit, padded, then two digits for each byte: "hi" gives 4, then 16,
        // then 32.
        EXPECT_EQ(hex.size(), Padded(c.text.size() * 2) * 2);

        // Decryption takes either case; the plaintext bytes are UTF-16LE.
        std::string lower = hex;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        const Bytes plain = Succeed(DecryptText(lower, kKey));
        ASSERT_EQ(plain.size(), 16388u);
        EXPECT_EQ(LoadLE32(plain.data()), 0x505u);
        std::u16string back;
        for (size_t i = 0; i < c.text.size(); ++i) back.push_back(char16_t(Zov::Platform::LoadLE16(plain.data() + 4 + 2 * i)));
        EXPECT_EQ(back, c.text);
        // The rest of the field must be zero: no padding bytes may show after the text.
        EXPECT_TRUE(std::all_of(plain.begin() + 4 + 2 * c.text.size(), plain.end(), [](uint8_t b) { return b == 0; }));
    }
}

// Answers are cut to their fields: 8192 hex characters, 8192 plaintext bytes.
TEST_F(FileCryptoTest, LongTextsAreCutToTheAnswerFields) {
    const std::u16string longText(8192, u'Q');  // fills the field, no terminator
    const Bytes answer = Succeed(EncryptText(longText, kKey));
    // Taken from the whole range, unlike above, to keep the zeros: the first one marks where the
    // text was cut. Uncut it would be 16384 bytes padded to 16400, or 32800 digits.
    const std::string hex(answer.begin() + 4, answer.end());
    EXPECT_EQ(hex.find('\0'), 8192u);
    Bytes full(longText.size() * 2);
    for (size_t i = 0; i < longText.size(); ++i) StoreLE16(full.data() + 2 * i, uint16_t(longText[i]));
    EXPECT_EQ(hex.substr(0, 8192), Zov::File1::Cipher::ToHex(Zov::File1::Cipher::Encrypt(full, Key(kKey))).substr(0, 8192));

    // 9000 bytes pad to 9008 and give 18016 digits, which fit in the request. In the answer the
    // last 808 plaintext bytes are dropped, and the second half of the 16384-byte field stays
    // zero.
    const Bytes plain(9000, 'z');
    const std::string cipherHex = Zov::File1::Cipher::ToHex(Zov::File1::Cipher::Encrypt(plain, Key(kKey)));
    const Bytes decrypted = Succeed(DecryptText(cipherHex, kKey));
    ASSERT_EQ(decrypted.size(), 16388u);
    EXPECT_TRUE(std::all_of(decrypted.begin() + 4, decrypted.begin() + 4 + 8192, [](uint8_t b) { return b == 'z'; }));
    EXPECT_TRUE(std::all_of(decrypted.begin() + 4 + 8192, decrypted.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(FileCryptoTest, FailuresAnswerCodeAndMessage) {
    Write("empty.bin", {});
    Write("one.bin", AsBytes("1"));
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);  // no writer: opening it would block
    const std::u16string missing = Path("missing.bin");
    const std::u16string odxSize =
        u"The used request has an invalid size. It might be incorrectly defined in ODX or you are using an outdated ODX.";
    const std::u16string mode = u"The specified encryption mode is not supported (currently only AES).";
    const std::u16string keyLength = u"Invalid key length. Key must be 16 bytes.";
    struct Case {
        const char* name;
        Bytes request;
        uint32_t code;
        std::u16string message;  // the whole message, or its start when it ends in " - "
    };
    // Takes a copy and drops its last byte, so these requests differ from well-formed ones in
    // length alone.
    auto shorter = [](Bytes b) {
        b.pop_back();
        return b;
    };
    // The codes follow the cause: 0xB0061 the mode, 0xB0062 the input, 0xB0065 the key length,
    // 0xB0067 content that does not decrypt, 0xB0069 the request's size. A missing file is not
    // uniform: encryption and decryption answer 0xB0060, the checksum 0xB0062.
    const Case cases[] = {
        {"encrypt mode", EncryptFile(Path("one.bin"), kKey, 0, 2), 0xB0061, mode},
        {"decrypt mode", DecryptFile(Path("one.bin"), u"Memory", kKey, 0), 0xB0061, mode},
        {"text mode", EncryptText(u"x", kKey, 3), 0xB0061, mode},
        {"hex mode", DecryptText("00", kKey, 0), 0xB0061, mode},
        {"encrypt missing", EncryptFile(missing, kKey), 0xB0060, u"Input file does not exist."},
        {"decrypt missing", DecryptFile(missing, Path("x"), kKey), 0xB0060, u"Input file does not exist."},
        {"checksum missing", Checksum(missing), 0xB0062, u"Could not open input file"},
        {"encrypt empty", EncryptFile(Path("empty.bin"), kKey), 0xB0062, u"Cannot encrypt file with size 0."},
        {"decrypt empty", DecryptFile(Path("empty.bin"), Path("x"), kKey), 0xB0062, u"Cannot decrypt file with size 0."},
        {"checksum empty", Checksum(Path("empty.bin")), 0xB0062, u"Cannot calculate checksum for file with size 0."},
        {"encrypt a folder", EncryptFile(Zov::Platform::Utf8ToUtf16(folder_.string()), kKey), 0xB0062,
         u"Invalid Handle - "},
        {"checksum of a FIFO", Checksum(Path("fifo")), 0xB0062, u"Could not open input file"},
        {"encrypt a FIFO", EncryptFile(Path("fifo"), kKey), 0xB0062, u"Invalid Handle - "},
        {"decrypt a FIFO", DecryptFile(Path("fifo"), Path("x"), kKey), 0xB0062, u"Invalid Handle for source file - "},
        {"unknown file object", EncryptFile(Path("one.bin"), kKey, 0x7FFFFFF0), 0xB0062, u"Invalid Handle - "},
        {"key of 31", EncryptFile(Path("one.bin"), kKey.substr(1)), 0xB0065, keyLength},
        {"key of 33", EncryptText(u"x", kKey + "A"), 0xB0065, keyLength},
        {"hex key of 31", DecryptText("00", kKey.substr(1)), 0xB0065, keyLength},
        {"hex not a block", DecryptText("0011", kKey), 0xB0067, u"StreamTransformationFilter: "},
        {"hex with a blank", DecryptText("00 11", kKey), 0xB0067,
         u"The text holds characters other than hexadecimal digits."},
        {"decrypt plain data", DecryptFile(Path("one.bin"), Path("x"), kKey), 0xB0067, u"StreamTransformationFilter: "},
        {"short 0x501", shorter(EncryptFile(Path("one.bin"), kKey)), 0xB0069, odxSize},
        {"short 0x502", shorter(DecryptFile(Path("one.bin"), Path("x"), kKey)), 0xB0069, odxSize},
        {"short 0x503", shorter(Checksum(Path("one.bin"))), 0xB0069, odxSize},
        {"short 0x504", shorter(EncryptText(u"x", kKey)), 0xB0069, odxSize},
        {"short 0x505", shorter(DecryptText("00", kKey)), 0xB0069, odxSize},
        {"no body", Request(0x503), 0xB0069, odxSize},
        {"unknown id", Request(0x506), 0xB006F, u"Invalid Service ID"},
        {"range start", Request(0x500), 0xB006F, u"Invalid Service ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ErrorAnswer e = Fail(c.request);
        EXPECT_EQ(e.tag, 0x5FEu);
        // The refused id is echoed, also when the service is unknown or the request too short.
        EXPECT_EQ(e.id, LoadLE32(c.request.data()));
        EXPECT_EQ(e.code, c.code);
        // An ending of dash or colon marks fixed text before a variable detail. The size check
        // demands that some detail follows.
        if (c.message.ends_with(u" - ") || c.message.ends_with(u": ")) {
            EXPECT_TRUE(e.message.starts_with(c.message) && e.message.size() > c.message.size())
                << Zov::Platform::Utf16ToUtf8(e.message);
        } else {
            EXPECT_EQ(e.message, c.message) << Zov::Platform::Utf16ToUtf8(e.message);
        }
    }
    // Several failing decryptions name x as destination, and none may have created it; one.bin was
    // named for encryption in place and must keep its one byte.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "x"));
    EXPECT_EQ(AsText(Contents("one.bin")), "1");
}

// A destination that cannot be created: the plaintext is not lost, the source stays.
TEST_F(FileCryptoTest, UncreatableDestination) {
    Write("s.bin", AsBytes("data"));
    Succeed(EncryptFile(Path("s.bin"), kKey));
    const ErrorAnswer e = Fail(DecryptFile(Path("s.bin"), Path("no/such/out.bin"), kKey));
    EXPECT_EQ(e.code, 0xB0063u);
    EXPECT_TRUE(e.message.starts_with(u"The Handle for the file or pipe is invalid - "));
    // Four bytes padded to one block: the source is still the encrypted file.
    EXPECT_EQ(Contents("s.bin").size(), 16u);
}

}  // namespace
}  // namespace FileTest
