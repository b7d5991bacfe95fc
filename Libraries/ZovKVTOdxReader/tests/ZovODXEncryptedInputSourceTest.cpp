// The parser reads encrypted files through the sources, decrypting as it goes.

#include <algorithm>

#include <gtest/gtest.h>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "OdxCryptoTestSupport.h"
#include "ZovKVTOdxReader/ZovODXDecryptError.h"
#include "ZovKVTOdxReader/ZovODXEncryptedInputSource.h"
#include "ZovKVTOdxReader/ZovODXEncryptedInputStream.h"

using namespace OdxCryptoTest;

namespace {

class EncryptedSource : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& data) {
        const std::string path = m_dir.File(name);
        WriteFile(path, data);
        return path;
    }

    KeyFileSetting m_setting;
    TempDir m_dir;
};

TEST_F(EncryptedSource, ParserReadsDynamicKeyFilesOfEveryKind) {
    size_t elements = 0;
    const std::string xml = MakeXmlDocument(50000, elements);  // a dozen chunks
    const Bytes files[] = {
        EncryptCtrFile(3, Keys().kind3PublicKey, Text(xml)),
        EncryptCtrFile(1, Keys().kind1PublicKey, Text(xml)),
        SignFile(Keys().kind0PrivateKey, Text(xml)),
    };
    for (const Bytes& file : files) {
        const std::string path = Write("doc.codx", file);
        CZovODXEncryptedInputSourceDynamic source(U16(path).c_str());
        EXPECT_EQ(ParseCountingElements(source), elements);
    }
}

TEST_F(EncryptedSource, ParserReadsStaticKeyFiles) {
    size_t elements = 0;
    const std::string xml = MakeXmlDocument(30000, elements);
    const Bytes key = Pattern(32, 8);
    const std::string path = Write("doc.odx", EncryptStatic(key, Text(xml)));
    CZovODXEncryptedInputSourceStatic source(U16(path).c_str(), key.data(), unsigned(key.size()));
    EXPECT_EQ(ParseCountingElements(source), elements);
    // Each stream the parser asks for starts the file afresh.
    EXPECT_EQ(ParseCountingElements(source), elements);
}

TEST_F(EncryptedSource, SourceGivesNoStreamWhenTheFileCannotBeDecrypted) {
    Bytes file = EncryptCtrFile(3, Keys().kind3PublicKey, Text("<a/>"));
    file[0] = 2;
    const std::string path = Write("kind2.codx", file);
    CZovODXEncryptedInputSourceDynamic dynamicSource(U16(path).c_str());
    EXPECT_EQ(dynamicSource.makeStream(), nullptr);
    EXPECT_ANY_THROW(ParseCountingElements(dynamicSource));

    CZovODXEncryptedInputSourceStatic staticSource(U16(m_dir.File("absent.odx")).c_str(), nullptr, 0);
    EXPECT_EQ(staticSource.makeStream(), nullptr);
}

TEST_F(EncryptedSource, TamperedStaticFileEndsTheParseWithTheDecryptError) {
    // Damage in a later chunk, and in the first (and only) chunk.
    for (size_t size : {size_t(20000), size_t(100)}) {
        size_t elements = 0;
        const std::string xml = MakeXmlDocument(size, elements);
        const Bytes key = Pattern(16, 8);
        Bytes cipher = EncryptStatic(key, Text(xml));
        cipher[cipher.size() - 5] ^= 0xFF;  // last block: padding no longer checks
        const std::string path = Write("bad.odx", cipher);
        CZovODXEncryptedInputSourceStatic source(U16(path).c_str(), key.data(), unsigned(key.size()));
        EXPECT_THROW(ParseCountingElements(source), CZovODXDecryptError) << size;
        const Bytes wrongKey = Pattern(16, 9);
        CZovODXEncryptedInputSourceStatic wrong(U16(path).c_str(), wrongKey.data(), unsigned(wrongKey.size()));
        // Garbage from a wrong key fails the parse (or the padding check, whichever comes first).
        EXPECT_ANY_THROW(ParseCountingElements(wrong)) << size;
    }
}

// The parser's reader leaks what it holds when its very first read throws, so damage is never
// thrown from that read: damage in the first chunk is thrown when the source makes its stream,
// and damage met after bytes were delivered is thrown by the read after them.
TEST_F(EncryptedSource, DamageIsNeverThrownByTheFirstRead) {
    const Bytes key = Pattern(16, 8);
    Bytes firstChunk = EncryptStatic(key, Pattern(100));
    firstChunk.push_back(0x5A);  // no longer a whole number of blocks
    const std::string small = Write("small.odx", firstChunk);
    CZovODXEncryptedInputSourceStatic source(U16(small).c_str(), key.data(), unsigned(key.size()));
    EXPECT_THROW(delete source.makeStream(), CZovODXDecryptError);

    Bytes secondChunk = EncryptStatic(key, Pattern(6000));
    secondChunk.push_back(0x5A);
    const std::string large = Write("large.odx", secondChunk);
    CZovODXEncryptedInputStreamStatic stream(U16(large).c_str(), key.data(), unsigned(key.size()));
    Bytes buffer(10000);
    ASSERT_EQ(stream.readBytes(buffer.data(), buffer.size()), 4080u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4080, Pattern(6000).begin()));
    EXPECT_THROW(stream.readBytes(buffer.data(), buffer.size()), CZovODXDecryptError);
    EXPECT_THROW(stream.readBytes(buffer.data(), buffer.size()), CZovODXDecryptError);
}

TEST_F(EncryptedSource, TamperedOrTruncatedCounterModeFileIsAParseError) {
    const std::string xml = "<?xml version=\"1.0\"?><ODX><A>text</A></ODX>";
    Bytes file = EncryptCtrFile(3, Keys().kind3PublicKey, Text(xml));
    Bytes truncated(file.begin(), file.end() - 10);
    file[520 + 25] ^= 0x7F;  // inside the markup
    for (const Bytes* damaged : {&file, &truncated}) {
        const std::string path = Write("bad.codx", *damaged);
        CZovODXEncryptedInputSourceDynamic source(U16(path).c_str());
        EXPECT_THROW(ParseCountingElements(source), xercesc::SAXParseException);
    }
}

// The parser gets only the verified blocks before the altered one: a document cut short, which it
// refuses.
TEST_F(EncryptedSource, TamperedSignedFileIsADocumentCutShort) {
    size_t elements = 0;
    const std::string xml = MakeXmlDocument(5000, elements);
    const Bytes file = SignFile(Keys().kind0PrivateKey, Text(xml));
    for (size_t block : {size_t(0), size_t(10), size_t(70)}) {
        Bytes bad = file;
        bad[4 + block * 128 + 7] ^= 0x10;
        const std::string path = Write("bad.codx", bad);
        CZovODXEncryptedInputSourceDynamic source(U16(path).c_str());
        EXPECT_THROW(ParseCountingElements(source), xercesc::SAXParseException) << block;
    }
}

TEST_F(EncryptedSource, StaticSourceKeepsItsOwnCopyOfTheKey) {
    size_t elements = 0;
    const std::string xml = MakeXmlDocument(1000, elements);
    Bytes key = Pattern(16, 8);
    const std::string path = Write("doc.odx", EncryptStatic(key, Text(xml)));
    CZovODXEncryptedInputSourceStatic source(U16(path).c_str(), key.data(), unsigned(key.size()));
    std::fill(key.begin(), key.end(), 0);
    EXPECT_EQ(ParseCountingElements(source), elements);
}

}  // namespace
