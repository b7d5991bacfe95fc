/*
 * Produces the keys, encrypted or signed byte sequences and XML texts that the reader's tests
 * consume, and drains streams or parses sources to check the result. One key set per process
 * serves all callers, so files made at different times match the same reader key file. The reader
 * learns of that file through an environment variable, which KeyFileSetting sets and clears.
 * Xerces is initialised for the whole test run by a global test environment, so the parsing helper
 * relies on being called from within a test.
 */
#include "OdxCryptoTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Text.h"
#include "ZovKVTOdxReader/ZovODXKeySettings.h"

namespace OdxCryptoTest {
namespace {

// GoogleTest calls SetUp before the first test and TearDown after the last, so Xerces objects must
// not outlive the tests.
class XercesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
    void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }
};
// Registration happens during static initialisation, ahead of the test run. GoogleTest takes
// ownership of the object, so it must not be deleted here; the variable exists for the side effect
// of its initialiser.
[[maybe_unused]] ::testing::Environment* const g_xerces = ::testing::AddGlobalTestEnvironment(new XercesEnvironment);

// Decodes the hex text into a queue and lets the key type parse its own encoding from there, so
// one template serves public and private keys. Malformed input makes Crypto++ throw.
template <class Key>
Key LoadKey(const std::string& hex) {
    CryptoPP::ByteQueue queue;
    // The argument true pumps the whole text through during construction, so the queue is full on
    // the next line. The source owns the decoder, whereas the Redirector merely refers to the
    // queue.
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::Redirector(queue)));
    Key key;
    key.Load(queue);
    return key;
}

class CountingHandler : public xercesc::DefaultHandler {
public:
    void startElement(const XMLCh*, const XMLCh*, const XMLCh*, const xercesc::Attributes&) override { ++count; }
    // Throwing from here ends parse() and carries the error to the caller of
    // ParseCountingElements.
    void fatalError(const xercesc::SAXParseException& e) override { throw e; }
    size_t count = 0;
};

}  // namespace

const CZovODXKeySet& Keys() {
    static const CZovODXKeySet keys = CZovODXKeySet::Generate();
    return keys;
}

KeyFileSetting::KeyFileSetting() : KeyFileSetting(Keys().ReaderKeyFileText()) {}

// m_path is built from m_dir, so m_dir has to stay declared before it in the class.
KeyFileSetting::KeyFileSetting(const std::string& text) : m_path(m_dir.File("reader.keys")) {
    std::string error;
    // A failed write throws before the variable is set, so no setting is left behind, which
    // matters because the destructor does not run then.
    if (!CZovODXKeySet::WriteKeyFile(m_path, text, error)) throw std::runtime_error(error);
    ::setenv(ZovOdxKeys::kKeyFileVariable, m_path.c_str(), 1);
}

// Removes the variable without restoring an earlier value, so the lifetimes of two settings must
// not overlap.
KeyFileSetting::~KeyFileSetting() { ::unsetenv(ZovOdxKeys::kKeyFileVariable); }

// Repeatable bytes from a linear congruential generator whose arithmetic wraps at 32 bits. Bits 16
// to 23 are used because the low bits of such a generator repeat quickly. With seed 0, x starts at
// 1, becomes 1103527590, and the first byte is 0xC6.
Bytes Pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::u16string U16(const std::string& path) { return Zov::Platform::Utf8ToUtf16(path); }

// RSA with OAEP (SHA-1, MGF1), as the scheme object would encrypt it: padded to the modulus's bit
// length less one, then the public function. Written out rather than through the scheme object,
// whose name (built from string literals in the library's header) GCC 12 mistakes for an overflow
// when the test is linked with link-time optimisation.
Bytes EncryptRsaOaepSha1(CryptoPP::RandomNumberGenerator& rng, const CryptoPP::RSA::PublicKey& key,
                         const CryptoPP::SecByteBlock& plain) {
    // One bit less than the modulus keeps the padded number below it, without which the RSA
    // function could not be undone. A 2048-bit modulus gives 2047 bits, held in 256 bytes.
    const size_t paddedBits = key.GetModulus().BitCount() - 1;
    CryptoPP::SecByteBlock padded(CryptoPP::BitsToBytes(paddedBits));
    CryptoPP::OAEP<CryptoPP::SHA1>().Pad(rng, plain.data(), plain.size(), padded.data(), paddedBits,
                                         CryptoPP::g_nullNameValuePairs);
    const CryptoPP::Integer cipher = key.ApplyFunction(CryptoPP::Integer(padded.data(), padded.size()));
    Bytes block(key.GetModulus().ByteCount());
    // Encode fills the block to its full size with leading zeros, so a small number still yields a
    // block of the length the file header states.
    cipher.Encode(block.data(), block.size());
    return block;
}

// The result is the kind and the block length, each 32-bit little-endian, then the wrapped key,
// the wrapped counter and the ciphertext. With 256-byte blocks the ciphertext starts at 8 + 2 *
// 256 = 520 and is as long as the plain text.
Bytes EncryptCtrFile(uint32_t kind, const std::string& publicKeyHex, const Bytes& plain) {
    CryptoPP::AutoSeededRandomPool rng;
    const auto publicKey = LoadKey<CryptoPP::RSA::PublicKey>(publicKeyHex);
    const size_t blockLength = publicKey.GetModulus().ByteCount();
    CryptoPP::SecByteBlock key(32), counter(32);
    rng.GenerateBlock(key, key.size());
    rng.GenerateBlock(counter, counter.size());

    Bytes out(8);
    Zov::Platform::StoreLE32(out.data(), kind);
    Zov::Platform::StoreLE32(out.data() + 4, uint32_t(blockLength));
    for (const auto* material : {&key, &counter}) {
        const Bytes block = EncryptRsaOaepSha1(rng, publicKey, *material);
        out.insert(out.end(), block.begin(), block.end());
    }
    CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption aes;
    // AES takes a 16-byte counter block, so the first half of the 32 wrapped bytes is used.
    aes.SetKeyWithIV(key, 32, counter, 16);
    Bytes cipher(plain.size());
    // Empty input skips the cipher, since data() of an empty vector may be null; the file then
    // ends after the two wrapped blocks.
    if (!plain.empty()) aes.ProcessData(cipher.data(), plain.data(), plain.size());
    out.insert(out.end(), cipher.begin(), cipher.end());
    return out;
}

Bytes SignFile(const std::string& privateKeyHex, const Bytes& plain, size_t piece) {
    std::vector<Bytes> pieces;
    // 150 bytes in pieces of 65 give 65, 65 and 20. A piece size of 0 would never advance, and
    // empty input yields no pieces, leaving just the four bytes of the key kind.
    for (size_t at = 0; at < plain.size(); at += piece) {
        const size_t n = std::min(piece, plain.size() - at);
        pieces.emplace_back(plain.begin() + std::ptrdiff_t(at), plain.begin() + std::ptrdiff_t(at + n));
    }
    return SignBlocks(privateKeyHex, pieces);
}

Bytes SignBlocks(const std::string& privateKeyHex, const std::vector<Bytes>& pieces) {
    CryptoPP::AutoSeededRandomPool rng;
    const CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>::Signer signer(LoadKey<CryptoPP::RSA::PrivateKey>(privateKeyHex));
    Bytes out(4, 0);  // key kind 0
    for (const Bytes& piece : pieces) {
        Bytes block(signer.MaxSignatureLength());
        // The whole piece goes in as the recoverable part, so the signature itself carries the
        // text and no plain bytes are stored beside it. A piece must therefore fit into what the
        // key can recover.
        const size_t length = signer.SignMessageWithRecovery(rng, piece.data(), piece.size(), nullptr, 0, block.data());
        out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(length));
    }
    return out;
}

// Padding is added even to whole blocks: 16 plain bytes become 32, and empty input becomes 16. The
// key must have a length AES accepts: 16, 24 or 32 bytes.
Bytes EncryptStatic(const Bytes& key, const Bytes& plain) {
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes;
    aes.SetKey(key.data(), key.size());
    std::string cipher;
    CryptoPP::StringSource(plain.data(), plain.size(), true,
                           new CryptoPP::StreamTransformationFilter(aes, new CryptoPP::StringSink(cipher),
                                                                    CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    return Bytes(cipher.begin(), cipher.end());
}

Bytes ReadAll(xercesc::BinInputStream& stream, size_t piece) {
    Bytes out;
    Bytes buffer(piece);
    for (;;) {
        // A stream may deliver fewer bytes than asked for, so n decides how much is kept; 0 means
        // the end. The piece size must not be 0, or the loop would stop at once.
        const XMLSize_t n = stream.readBytes(buffer.data(), buffer.size());
        if (n == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(n));
    }
    return out;
}

size_t ParseCountingElements(const xercesc::InputSource& source) {
    // The caller owns the reader that the factory creates, hence the unique_ptr.
    std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
    reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
    CountingHandler handler;
    reader->setContentHandler(&handler);
    reader->setErrorHandler(&handler);
    reader->parse(source);
    return handler.count;
}

std::string MakeXmlDocument(size_t approxSize, size_t& elements) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ODX VERSION=\"2.0.1\">\n";
    elements = 1;
    // Size is checked before each service is added, so the text can exceed approxSize by part of a
    // service line plus the closing tag. Each service counts two elements on top of the root:
    // three services give 7, and a size of 0 leaves the root alone.
    for (size_t i = 0; xml.size() < approxSize; ++i) {
        xml += "  <DIAG-SERVICE ID=\"DS_" + std::to_string(i) + "\"><SHORT-NAME>Service" + std::to_string(i) +
               "</SHORT-NAME></DIAG-SERVICE>\n";
        elements += 2;
    }
    xml += "</ODX>\n";
    return xml;
}

}  // namespace OdxCryptoTest
