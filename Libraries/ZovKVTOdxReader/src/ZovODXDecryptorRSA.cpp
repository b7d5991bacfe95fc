#include "ZovODXDecryptorRSA.h"

#include <cstring>

#include <cryptopp/secblock.h>

CZovODXDecryptorRSA::CZovODXDecryptorRSA(int file, const CryptoPP::RSA::PublicKey& publicKey)
    : CZovODXDecryptor(file, kMaxPlainPerBlock), m_verifier(publicKey) {}

size_t CZovODXDecryptorRSA::DecryptChunk() {
    // The plain text is exactly what the verified blocks before the first bad one recover: a
    // short block, one that does not verify, or one that would recover more than a block holds
    // ends it. The parser then sees a document cut short and refuses it, unless the verified
    // text was already whole.
    const size_t read = ReadCipher(File(), m_block, kBlockSize);
    if (read < kBlockSize) return 0;
    CryptoPP::SecByteBlock recovered(m_verifier.MaxRecoverableLengthFromSignatureLength(kBlockSize));
    const CryptoPP::DecodingResult result = m_verifier.RecoverMessage(recovered.data(), nullptr, 0, m_block, kBlockSize);
    if (!result.isValidCoding || result.messageLength > kMaxPlainPerBlock) return 0;
    // A block that recovers no text ends the plain text as well: the blocks behind it are not read.
    std::memcpy(Buffer(), recovered.data(), result.messageLength);
    return result.messageLength;
}
