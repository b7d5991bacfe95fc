/*
 * Checks the stream that decrypts an AES-encrypted file under a key the caller passes in, both the
 * plain text it gives and the ways it fails. Most tests encrypt a text with EncryptStatic, let the
 * fixture's Open write it to a file of its own and read it back through readBytes or ReadAll. An
 * unfit key makes the constructor throw, a missing file shows in IsOpen, and damaged cipher text
 * throws only while reading.
 */
#include <gtest/gtest.h>

#include "OdxCryptoTestSupport.h"
#include "ZovKVTOdxReader/ZovODXDecryptError.h"
#include "ZovKVTOdxReader/ZovODXEncryptedInputStream.h"

using namespace OdxCryptoTest;

namespace {

class StaticStream : public ::testing::Test {
protected:
    std::unique_ptr<CZovODXEncryptedInputStreamStatic> Open(const Bytes& data, const Bytes& key) {
        // The counter gives f0.odx, f1.odx and so on, so a second Open in one test never rewrites
        // the file of an earlier stream.
        const std::string path = m_dir.File("f" + std::to_string(m_files++) + ".odx");
        WriteFile(path, data);
        return std::make_unique<CZovODXEncryptedInputStreamStatic>(U16(path).c_str(), key.data(), unsigned(key.size()));
    }

    // Streams are locals of the test bodies, so they are destroyed before this folder object.
    TempDir m_dir;
    int m_files = 0;
    const Bytes m_key16 = Pattern(16, 11);
};

TEST_F(StaticStream, DecryptsUnderEveryAesKeyLength) {
    for (size_t keyLength : {16u, 24u, 32u}) {
        const Bytes key = Pattern(keyLength, 21);
        const Bytes plain = Pattern(5000, 22);
        auto stream = Open(EncryptStatic(key, plain), key);
        ASSERT_TRUE(stream->IsOpen());
        EXPECT_EQ(ReadAll(*stream), plain) << keyLength;
    }
}

TEST_F(StaticStream, ChunkBoundariesYieldAllPlainText) {
    // Cipher files of 16, 4096 (4080..4095 plain bytes) and 8192 bytes, and longer ones.
    for (size_t size : {size_t(0), size_t(15), size_t(4080), size_t(4095), size_t(8176), size_t(8191), size_t(20000)}) {
        // Padding adds 1 to 16 bytes: 4095 plain bytes get one and 4080 get a whole block, so both
        // give 4096 cipher bytes, and 8176 and 8191 both give 8192.
        const Bytes plain = Pattern(size, uint32_t(size));
        const Bytes cipher = EncryptStatic(m_key16, plain);
        auto stream = Open(cipher, m_key16);
        ASSERT_TRUE(stream->IsOpen());
        EXPECT_EQ(ReadAll(*stream, 3000), plain) << size << " plain, " << cipher.size() << " cipher";
    }
}

TEST_F(StaticStream, FirstFullChunkHoldsBackOneBlock) {
    // 10000 bytes are 625 whole blocks, so padding adds a 626th and the cipher is 10016 bytes. The
    // first 4096-byte chunk can give only 4080, since its last block might be the padded one.
    const Bytes plain = Pattern(10000);
    auto stream = Open(EncryptStatic(m_key16, plain), m_key16);
    Bytes buffer(10000);
    // The stream keeps asking for more until the request is filled.
    ASSERT_EQ(stream->readBytes(buffer.data(), 10000), 10000u);
    EXPECT_EQ(buffer, plain);
    EXPECT_EQ(stream->readBytes(buffer.data(), 10000), 0u);
}

TEST_F(StaticStream, EmptyFileYieldsNothingAndThrowsNothing) {
    auto stream = Open({}, m_key16);
    ASSERT_TRUE(stream->IsOpen());
    // A file of zero bytes is not the cipher of an empty text, which is 16 bytes of padding, yet
    // it too reads as empty.
    EXPECT_TRUE(ReadAll(*stream).empty());
}

TEST_F(StaticStream, LengthNotAMultipleOf16ThrowsAtTheLastChunk) {
    Bytes cipher = EncryptStatic(m_key16, Pattern(4090));
    ASSERT_EQ(cipher.size(), 4096u);
    cipher.push_back(0x5A);  // 4097 bytes
    auto stream = Open(cipher, m_key16);
    Bytes buffer(4080);
    ASSERT_EQ(stream->readBytes(buffer.data(), 4080), 4080u);
    // The 4080 bytes before the held-back block were already delivered. The second call must throw
    // again, so that a caller who carries on can't take the failure for the end of the file.
    EXPECT_THROW(stream->readBytes(buffer.data(), 4080), CZovODXDecryptError);
    EXPECT_THROW(stream->readBytes(buffer.data(), 4080), CZovODXDecryptError);

    cipher = EncryptStatic(m_key16, Pattern(100));
    // 100 plain bytes pad to 112, and cutting 3 leaves 109, which is no multiple of 16.
    cipher = Bytes(cipher.begin(), cipher.end() - 3);  // truncated
    EXPECT_THROW(ReadAll(*Open(cipher, m_key16)), CZovODXDecryptError);
}

TEST_F(StaticStream, WrongKeyOrTamperedPaddingThrows) {
    const Bytes plain = Pattern(100, 4);
    const Bytes cipher = EncryptStatic(m_key16, plain);
    EXPECT_THROW(ReadAll(*Open(cipher, Pattern(16, 12))), CZovODXDecryptError);
    Bytes tampered = cipher;
    // The last cipher block holds the 12 padding bytes of the 100-byte text, so changing it spoils
    // the padding.
    tampered.back() ^= 0x80;
    EXPECT_THROW(ReadAll(*Open(tampered, m_key16)), CZovODXDecryptError);
}

TEST_F(StaticStream, KeyOfAnUnfitLengthIsRefused) {
    const Bytes cipher = EncryptStatic(m_key16, Pattern(100));
    for (size_t length : {size_t(0), size_t(1), size_t(15), size_t(17), size_t(64)}) {
        // Open never reads from the stream, so the exception must come from the constructor.
        EXPECT_THROW(Open(cipher, Pattern(length, 2)), CZovODXDecryptError) << length;
    }
    const std::string path = m_dir.File("k.odx");
    WriteFile(path, cipher);
    EXPECT_THROW(CZovODXEncryptedInputStreamStatic(U16(path).c_str(), nullptr, 16), CZovODXDecryptError);
}

TEST_F(StaticStream, MissingFileIsNotOpenAndReadsNothing) {
    // Built directly, because Open would create the file first.
    CZovODXEncryptedInputStreamStatic stream(U16(m_dir.File("absent.odx")).c_str(), m_key16.data(), 16);
    EXPECT_FALSE(stream.IsOpen());
    Bytes buffer(16);
    EXPECT_EQ(stream.readBytes(buffer.data(), buffer.size()), 0u);
}

}  // namespace
