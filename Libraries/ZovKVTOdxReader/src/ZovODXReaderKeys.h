#pragma once
// The keys the reader decrypts with, read from the key file named by the key-file setting each
// time a decryptor is built (so a replaced key file takes effect at the next load). Each getter
// checks the key's form and size and gives none for a missing or unfit key.

#include <optional>

#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>

class CZovODXReaderKeys {
public:
    // RSA-1024 public key that verifies files of key kind 0.
    static std::optional<CryptoPP::RSA::PublicKey> Kind0PublicKey();
    // RSA-2048 private key of key kind 1 or 3; none for any other kind.
    static std::optional<CryptoPP::RSA::PrivateKey> PrivateKey(uint32_t kind);
    // 16-byte AES key of the static-key form used by the project load.
    static std::optional<CryptoPP::SecByteBlock> ProjectKey();

    static constexpr unsigned kKind0ModulusBits = 1024;
    static constexpr unsigned kPrivateModulusBits = 2048;
    static constexpr size_t kProjectKeyLength = 16;
};
