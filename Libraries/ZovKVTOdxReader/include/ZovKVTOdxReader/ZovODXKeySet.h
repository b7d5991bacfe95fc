#pragma once
// A fresh set of keys for one installation: the reader's key file holds the private halves
// (and the project's AES key), the encryptor's key file the public key it writes with. The
// other halves exist only in memory (they sign or encrypt kinds no part of the system writes).
// Every text is wiped when the set goes.

#include <string>

struct CZovODXKeySet {
    // Hexadecimal DER: X.509 SubjectPublicKeyInfo for public keys, PKCS #8 for private keys.
    std::string kind0PrivateKey;  // RSA-1024, signs key-kind 0 files
    std::string kind0PublicKey;
    std::string kind1PrivateKey;  // RSA-2048
    std::string kind1PublicKey;
    std::string kind3PrivateKey;  // RSA-2048, pairs with the encryptor's public key
    std::string kind3PublicKey;
    std::string projectKey;  // 16 bytes, AES key of the static-key project load

    CZovODXKeySet() = default;
    CZovODXKeySet(const CZovODXKeySet&) = default;
    CZovODXKeySet& operator=(const CZovODXKeySet&) = default;
    ~CZovODXKeySet();

    // Generates every key from the operating system's random source (RSA generation is slow).
    static CZovODXKeySet Generate();

    // The texts of the two key files (ZovODXKeySettings.h).
    std::string ReaderKeyFileText() const;
    std::string EncryptorKeyFileText() const;

    // Writes `text` to a new file readable by its owner only; refuses to replace an existing
    // file (an installation's keys are never overwritten by accident). False with `error` set.
    static bool WriteKeyFile(const std::string& path, const std::string& text, std::string& error);
};
