/*
 * Checks the stream that decrypts a file with a key chosen by the file's own header. The first
 * four bytes give the kind: kinds 1 and 3 have a 520-byte header followed by cipher text as long
 * as the plain text, while kind 0 is a row of signed 128-byte blocks that each carry up to 65
 * bytes of text. A bad header or missing key shows at once in IsOpen, but a bad signed block is
 * met only while reading and ends the text early. The tests build files with the helpers, damage
 * some of them and compare what the stream yields.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "OdxCryptoTestSupport.h"
#include "Zov/Platform/ByteCodec.h"
#include "ZovKVTOdxReader/ZovODXEncryptedInputStream.h"

using namespace OdxCryptoTest;

namespace {

class DynamicStream : public ::testing::Test {
protected:
    // Writes `data` as a file and opens a dynamic-key stream on it.
    std::unique_ptr<CZovODXEncryptedInputStreamDynamic> Open(const Bytes& data) {
        // The running number gives each call its own file, so a second Open in a test does not
        // overwrite the file of a stream that is still in use.
        const std::string path = m_dir.File("f" + std::to_string(m_files++) + ".codx");
        WriteFile(path, data);
        return std::make_unique<CZovODXEncryptedInputStreamDynamic>(U16(path).c_str());
    }

    KeyFileSetting m_setting;
    TempDir m_dir;
    int m_files = 0;
};

TEST_F(DynamicStream, EncryptorFilesOfKinds1And3DecryptToExactlyTheirPlainText) {
    for (uint32_t kind : {1u, 3u}) {
        const std::string& publicKey = kind == 1 ? Keys().kind1PublicKey : Keys().kind3PublicKey;
        // The sizes cover no text at all, one byte, both sides of 4096, and several times 4096
        // with a remainder (12305 bytes).
        for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(3 * 4096 + 17)}) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " size " << size);
            const Bytes plain = Pattern(size, uint32_t(size));
            const Bytes file = EncryptCtrFile(kind, publicKey, plain);
            // The cipher text is not padded: 520 header bytes plus exactly the size of the plain
            // text.
            ASSERT_EQ(file.size(), 520 + size);
            auto stream = Open(file);
            ASSERT_TRUE(stream->IsOpen());
            EXPECT_EQ(ReadAll(*stream, 777), plain);
            // The position query answers 0 whatever was read.
            EXPECT_EQ(stream->curPos(), XMLFilePos(0));
        }
    }
}

TEST_F(DynamicStream, ReadFillsTheWholeRequestAcrossChunksUntilTheEnd) {
    const Bytes plain = Pattern(16000);
    auto stream = Open(EncryptCtrFile(3, Keys().kind3PublicKey, plain));
    Bytes buffer(10000);
    ASSERT_EQ(stream->readBytes(buffer.data(), 10000), 10000u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), plain.begin()));
    // Of 16000 bytes the first read took 10000, so only 6000 are left. A short count means the end
    // was reached, and further reads keep returning 0.
    ASSERT_EQ(stream->readBytes(buffer.data(), 10000), 6000u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 6000, plain.begin() + 10000));
    EXPECT_EQ(stream->readBytes(buffer.data(), 10000), 0u);
    EXPECT_EQ(stream->readBytes(buffer.data(), 10000), 0u);
}

TEST_F(DynamicStream, KindsOtherThan0_1_3AndKeysOfAnotherKindDoNotOpen) {
    Bytes file = EncryptCtrFile(3, Keys().kind3PublicKey, Pattern(100));
    // 0x03000000 is a 3 with its bytes in the opposite order; it must be refused because the kind
    // is stored with the low byte first.
    for (uint32_t kind : {2u, 4u, 0x03000000u, 0xFFFFFFFFu}) {
        Zov::Platform::StoreLE32(file.data(), kind);
        EXPECT_FALSE(Open(file)->IsOpen()) << kind;
    }
    // Wrapped for kind 3 but labelled kind 1 (and the reverse): the other private key cannot unwrap it.
    Zov::Platform::StoreLE32(file.data(), 1);
    EXPECT_FALSE(Open(file)->IsOpen());
    Bytes other = EncryptCtrFile(1, Keys().kind3PublicKey, Pattern(100));
    EXPECT_FALSE(Open(other)->IsOpen());
}

TEST_F(DynamicStream, DamagedOrShortHeaderDoesNotOpen) {
    const Bytes file = EncryptCtrFile(3, Keys().kind3PublicKey, Pattern(100));
    // The cuts fall inside the length field (5), right after it (8), within and at the end of the
    // 256 bytes that follow (100, 263, 264), and one byte before the header is complete (519).
    for (size_t cut : {size_t(5), size_t(8), size_t(100), size_t(263), size_t(264), size_t(519)}) {
        EXPECT_FALSE(Open(Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)))->IsOpen()) << cut;
    }
    // The length field at offset 4 must match exactly: the neighbours of 256 are refused, as are
    // huge values, which must not lead to a read or allocation of that size.
    for (uint32_t length : {0u, 128u, 255u, 257u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes bad = file;
        Zov::Platform::StoreLE32(bad.data() + 4, length);
        EXPECT_FALSE(Open(bad)->IsOpen()) << length;
    }
    // One flipped bit is enough in either 256-byte part of the header: 8 and 200 lie in the first
    // part, 264 and 519 in the second.
    for (size_t at : {size_t(8), size_t(200), size_t(264), size_t(519)}) {
        Bytes bad = file;
        bad[at] ^= 0x40;
        EXPECT_FALSE(Open(bad)->IsOpen()) << at;
    }
}

TEST_F(DynamicStream, NoKeyFileMeansNoOpen) {
    const Bytes file = EncryptCtrFile(3, Keys().kind3PublicKey, Pattern(100));
    const Bytes signedFile = SignFile(Keys().kind0PrivateKey, Pattern(100));
    ::unsetenv("ZOV_ODX_KEY_FILE");
    // Both files were made while the keys were still available, so the unset variable is the only
    // reason for the refusal. The signed kind needs the key file too.
    EXPECT_FALSE(Open(file)->IsOpen());
    EXPECT_FALSE(Open(signedFile)->IsOpen());
}

TEST_F(DynamicStream, MissingFileDirectoryAndFifoDoNotOpen) {
    EXPECT_FALSE(CZovODXEncryptedInputStreamDynamic(U16(m_dir.File("absent.codx")).c_str()).IsOpen());
    EXPECT_FALSE(CZovODXEncryptedInputStreamDynamic(U16(m_dir.Path()).c_str()).IsOpen());
    ASSERT_EQ(::mkfifo(m_dir.File("fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so a stream that did not
    // guard against it would hang here instead of failing.
    CZovODXEncryptedInputStreamDynamic fifo(U16(m_dir.File("fifo")).c_str());
    EXPECT_FALSE(fifo.IsOpen());
    Bytes buffer(10);
    // Reading from a stream that did not open is allowed and returns 0 bytes.
    EXPECT_EQ(fifo.readBytes(buffer.data(), buffer.size()), 0u);
    EXPECT_FALSE(CZovODXEncryptedInputStreamDynamic(nullptr).IsOpen());
}

// A read that fails ends the cipher text as the end of the file does: a header that cannot be
// read counts as 0 (the signed kind), and neither form yields a byte or throws. Reading the
// process's own memory file at offset 0 fails (the page is never mapped).
TEST_F(DynamicStream, UnreadableFileIsCipherTextThatEndsAtOnce) {
    const std::u16string unreadable = u"/proc/self/mem";
    {
        // Tries the failing read directly first, because the test proves nothing on a system where
        // the file cannot be opened or the read succeeds.
        const int probe = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        char byte = 0;
        const bool readFails = probe >= 0 && ::read(probe, &byte, 1) < 0;
        if (probe >= 0) ::close(probe);
        if (!readFails) GTEST_SKIP() << "no memory file whose read fails";
    }
    CZovODXEncryptedInputStreamDynamic dynamicStream(unreadable.c_str());
    ASSERT_TRUE(dynamicStream.IsOpen());
    EXPECT_TRUE(ReadAll(dynamicStream).empty());

    const Bytes key = Pattern(16, 5);
    CZovODXEncryptedInputStreamStatic staticStream(unreadable.c_str(), key.data(), unsigned(key.size()));
    ASSERT_TRUE(staticStream.IsOpen());
    Bytes buffer(100);
    EXPECT_EQ(staticStream.readBytes(buffer.data(), buffer.size()), 0u);
    EXPECT_EQ(staticStream.readBytes(buffer.data(), buffer.size()), 0u);
}

TEST_F(DynamicStream, EmptyFileOpensAsSignedKindAndYieldsNothing) {
    auto stream = Open({});
    // With no bytes to read, the kind counts as 0, so an empty file is a signed file with no
    // blocks.
    ASSERT_TRUE(stream->IsOpen());
    EXPECT_TRUE(ReadAll(*stream).empty());
}

TEST_F(DynamicStream, SignedFileRecoversItsPlainTextInOrder) {
    // 65 bytes fill one block exactly, 66 need a second block for a single byte, and 1000 take
    // sixteen blocks, the last holding 25 bytes.
    for (size_t size : {size_t(1), size_t(65), size_t(66), size_t(1000)}) {
        const Bytes plain = Pattern(size, 7);
        auto stream = Open(SignFile(Keys().kind0PrivateKey, plain));
        ASSERT_TRUE(stream->IsOpen());
        EXPECT_EQ(ReadAll(*stream, 50), plain) << size;
    }
}

// A block that verifies but recovers no text ends the plain text: what follows it is never read.
TEST_F(DynamicStream, SignedBlockRecoveringNoTextEndsThePlainText) {
    const Bytes first = Pattern(65, 11), last = Pattern(40, 12);
    auto stream = Open(SignBlocks(Keys().kind0PrivateKey, {first, {}, last}));
    ASSERT_TRUE(stream->IsOpen());
    EXPECT_EQ(ReadAll(*stream, 30), first);
    Bytes buffer(100);
    EXPECT_EQ(stream->readBytes(buffer.data(), buffer.size()), 0u);
    // With the empty block in front, the text ends before it starts, although a full block of 65
    // bytes follows.
    EXPECT_EQ(ReadAll(*Open(SignBlocks(Keys().kind0PrivateKey, {{}, first}))), Bytes());
}

// Whatever makes a block unusable (altered, cut short, recovering more than a block holds, signed
// with another key) ends the plain text after the blocks before it; nothing behind it is read.
TEST_F(DynamicStream, UnusableSignedBlockEndsThePlainTextAfterTheBlocksBeforeIt) {
    // 325 bytes fill five blocks exactly, so the file has 4 + 5 * 128 = 644 bytes and the third
    // block starts at offset 260.
    const Bytes plain = Pattern(65 * 5, 3);
    const Bytes good = SignFile(Keys().kind0PrivateKey, plain);
    Bytes altered = good;
    altered[4 + 2 * 128 + 60] ^= 0x01;  // third block
    const Bytes cut(good.begin(), good.end() - 1);  // the fifth block one byte short
    Bytes oversized = SignFile(Keys().kind0PrivateKey, Bytes(plain.begin(), plain.begin() + 130));
    const Bytes tooLong = SignBlocks(Keys().kind0PrivateKey, {Pattern(80, 9)});
    // Skips the four kind bytes of the second file so that its block follows the first two
    // directly. The valid 10-byte block added after it shows that reading does not resume behind
    // an unusable one.
    oversized.insert(oversized.end(), tooLong.begin() + 4, tooLong.end());
    const Bytes afterTooLong = SignBlocks(Keys().kind0PrivateKey, {Pattern(10, 4)});
    oversized.insert(oversized.end(), afterTooLong.begin() + 4, afterTooLong.end());
    const CZovODXKeySet foreign = CZovODXKeySet::Generate();
    const struct {
        const char* what;
        Bytes file;
        // The text carried by the blocks before the first unusable one: two blocks give 130 bytes,
        // four give 260, and a foreign key spoils the very first block.
        size_t plainBytes;
    } cases[] = {
        {"third block altered", altered, 130},
        {"last block short", cut, 4 * 65},
        {"third block recovers 80 bytes", oversized, 130},
        {"signed with another key", SignFile(foreign.kind0PrivateKey, plain), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto stream = Open(c.file);
        // Blocks are verified while reading, not while opening, so even a file signed with another
        // key opens.
        ASSERT_TRUE(stream->IsOpen());
        Bytes buffer(1000);
        // The request is larger than any of the texts, so a single read must deliver everything up
        // to the unusable block. The two reads after it show that the end is final.
        ASSERT_EQ(stream->readBytes(buffer.data(), 1000), c.plainBytes);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + std::ptrdiff_t(c.plainBytes), plain.begin()));
        EXPECT_EQ(stream->readBytes(buffer.data(), 1000), 0u);
        EXPECT_EQ(stream->readBytes(buffer.data(), 1000), 0u);
    }
}

}  // namespace
