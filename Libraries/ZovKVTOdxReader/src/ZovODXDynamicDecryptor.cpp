#include "ZovODXDynamicDecryptor.h"

#include <unistd.h>

#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include "Zov/Platform/ByteCodec.h"
#include "ZovODXDecryptorAES.h"
#include "ZovODXDecryptorRSA.h"
#include "ZovODXReaderKeys.h"

namespace {

constexpr size_t kKeyMaterialLength = 32;

class FileCloser {
public:
    explicit FileCloser(int file) : m_file(file) {}
    ~FileCloser() {
        if (m_file >= 0) ::close(m_file);
    }
    int Release() {
        const int file = m_file;
        m_file = -1;
        return file;
    }

private:
    int m_file;
};

// Reads one key block of `length` bytes and unwraps it to exactly 32 bytes; false when the
// block is short, does not decode or holds another length.
bool UnwrapBlock(int file, const CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Decryptor& rsa,
                 CryptoPP::RandomNumberGenerator& rng, CryptoPP::SecByteBlock& block, CryptoPP::SecByteBlock& out) {
    if (CZovODXDecryptor::ReadCipher(file, block.data(), block.size()) != block.size()) return false;
    CryptoPP::SecByteBlock plain(rsa.MaxPlaintextLength(block.size()));
    const CryptoPP::DecodingResult result = rsa.Decrypt(rng, block.data(), block.size(), plain.data());
    if (!result.isValidCoding || result.messageLength != kKeyMaterialLength) return false;
    out.Assign(plain.data(), kKeyMaterialLength);
    return true;
}

}  // namespace

std::unique_ptr<CZovODXDecryptor> CreateDynamicDecryptor(int file) {
    FileCloser owner(file);
    if (file < 0) return nullptr;
    try {
        uint8_t header[4] = {};
        CZovODXDecryptor::ReadCipher(file, header, sizeof header);  // bytes not read count as 0
        const uint32_t kind = Zov::Platform::LoadLE32(header);

        if (kind == kOdxKeyKindSigned) {
            const auto publicKey = CZovODXReaderKeys::Kind0PublicKey();
            if (!publicKey) return nullptr;
            return std::make_unique<CZovODXDecryptorRSA>(owner.Release(), *publicKey);
        }
        if (kind != kOdxKeyKindAesKey1 && kind != kOdxKeyKindAesKey3) return nullptr;

        const auto privateKey = CZovODXReaderKeys::PrivateKey(kind);
        if (!privateKey) return nullptr;
        const CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Decryptor rsa(*privateKey);

        uint8_t lengthField[4] = {};
        if (CZovODXDecryptor::ReadCipher(file, lengthField, sizeof lengthField) != sizeof lengthField) return nullptr;
        // Each block is exactly one ciphertext of the key; anything else cannot decode, and
        // checking first keeps a forged length from steering the allocation.
        if (Zov::Platform::LoadLE32(lengthField) != rsa.FixedCiphertextLength()) return nullptr;

        CryptoPP::AutoSeededRandomPool rng;  // blinding only
        CryptoPP::SecByteBlock block(rsa.FixedCiphertextLength());
        CryptoPP::SecByteBlock key;
        CryptoPP::SecByteBlock counter;
        if (!UnwrapBlock(file, rsa, rng, block, key)) return nullptr;
        if (!UnwrapBlock(file, rsa, rng, block, counter)) return nullptr;

        return std::make_unique<CZovODXDecryptorAES_CTR>(owner.Release(), key.data(), counter.data());
    } catch (const std::exception&) {
        // A key block the cipher rejects: the file cannot be opened.
        return nullptr;
    }
}
