#pragma once
// Key kind 0: the file is a run of 128-byte RSA-1024 signatures with message recovery (PSS-R,
// SHA-1); the plain text is what the blocks recover, in file order.

#include <cryptopp/pssr.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include "ZovODXDecryptor.h"

class CZovODXDecryptorRSA : public CZovODXDecryptor {
public:
    static constexpr size_t kBlockSize = 128;
    static constexpr size_t kMaxPlainPerBlock = 65;

    CZovODXDecryptorRSA(int file, const CryptoPP::RSA::PublicKey& publicKey);

protected:
    // One block per call. A short block, a block that does not verify or one that recovers
    // more than kMaxPlainPerBlock bytes ends the plain text (0).
    size_t DecryptChunk() override;

private:
    CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>::Verifier m_verifier;
    uint8_t m_block[kBlockSize] = {};
};
