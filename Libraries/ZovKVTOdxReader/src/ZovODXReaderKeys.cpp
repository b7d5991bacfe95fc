/*
 * Fetches named entries from the key file and turns them into keys the decryptors can use. RSA
 * entries are parsed and checked in DecodeKey, while the project key only has its length compared.
 * A missing entry and an unfit one both come back as an empty optional, so a caller cannot tell
 * them apart. Nothing is cached: each lookup loads the key file again.
 */
#include "ZovODXReaderKeys.h"

#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>

#include "ZovKVTOdxReader/ZovODXKeySettings.h"
#include "ZovKVTOdxReader/ZovODXKeyFile.h"

namespace {

std::optional<CryptoPP::SecByteBlock> Entry(const char* name) {
    const std::optional<CZovODXKeyFile> keys = CZovODXKeyFile::LoadFromSetting();
    if (!keys) return std::nullopt;
    return keys->Bytes(name);
}

template <class Key>
std::optional<Key> DecodeKey(const CryptoPP::SecByteBlock& der, unsigned modulusBits) {
    try {
        CryptoPP::ByteQueue queue;
        queue.Put(der.data(), der.size());
        queue.MessageEnd();
        Key key;
        key.Load(queue);  // X.509 for public keys, PKCS #8 for private keys; refuses the other
        // Bytes left after the key mean the entry holds more than one DER structure, so it is
        // refused.
        if (queue.AnyRetrievable()) return std::nullopt;
        if (key.GetModulus().BitCount() != modulusBits) return std::nullopt;
        // Level 1 checks the key's internal consistency without random numbers.
        if (!key.Validate(CryptoPP::NullRNG(), 1)) return std::nullopt;
        return key;
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<CryptoPP::RSA::PublicKey> CZovODXReaderKeys::Kind0PublicKey() {
    const auto der = Entry(ZovOdxKeys::kKind0PublicKey);
    if (!der) return std::nullopt;
    return DecodeKey<CryptoPP::RSA::PublicKey>(*der, kKind0ModulusBits);
}

std::optional<CryptoPP::RSA::PrivateKey> CZovODXReaderKeys::PrivateKey(uint32_t kind) {
    // Kinds such as 0 or 2 leave the name null and return before the key file is loaded.
    const char* name = kind == 1 ? ZovOdxKeys::kKind1PrivateKey : kind == 3 ? ZovOdxKeys::kKind3PrivateKey : nullptr;
    if (name == nullptr) return std::nullopt;
    const auto der = Entry(name);
    if (!der) return std::nullopt;
    return DecodeKey<CryptoPP::RSA::PrivateKey>(*der, kPrivateModulusBits);
}

std::optional<CryptoPP::SecByteBlock> CZovODXReaderKeys::ProjectKey() {
    auto key = Entry(ZovOdxKeys::kProjectKey);
    if (!key || key->size() != kProjectKeyLength) return std::nullopt;
    return key;
}
