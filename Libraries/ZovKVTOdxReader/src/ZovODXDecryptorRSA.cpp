#include "ZovODXDecryptorRSA.h"

#include <cstring>

#include <cryptopp/secblock.h>

#include "ZovKVTOdxReader/ZovODXDecryptError.h"

CZovODXDecryptorRSA::CZovODXDecryptorRSA(int file, const CryptoPP::RSA::PublicKey& publicKey)
    : CZovODXDecryptor(file, kMaxPlainPerBlock), m_verifier(publicKey) {}

size_t CZovODXDecryptorRSA::DecryptChunk() {
    const size_t read = ReadFully(File(), m_block, kBlockSize);
    if (read == 0) return 0;
    if (read < kBlockSize) throw CZovODXDecryptError("signed ODX input: truncated block");
    CryptoPP::SecByteBlock recovered(m_verifier.MaxRecoverableLengthFromSignatureLength(kBlockSize));
    const CryptoPP::DecodingResult result = m_verifier.RecoverMessage(recovered.data(), nullptr, 0, m_block, kBlockSize);
    if (!result.isValidCoding) throw CZovODXDecryptError("signed ODX input: block does not verify");
    if (result.messageLength > kMaxPlainPerBlock)
        throw CZovODXDecryptError("signed ODX input: block recovers too much text");
    // A block that recovers no text ends the plain text: the blocks behind it are not read.
    std::memcpy(Buffer(), recovered.data(), result.messageLength);
    return result.messageLength;
}
