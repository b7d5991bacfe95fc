/*
 * Lets Xerces parse encrypted files through input sources whose makeStream returns a decrypting
 * stream. The dynamic source passes on just the path, the static one also its own copy of the key.
 * Both go through OpenOrNone, which starts the read-ahead on a stream that opened.
 */
#include "ZovKVTOdxReader/ZovODXEncryptedInputSource.h"

#include <memory>

#include <cryptopp/misc.h>

#include "ZovKVTOdxReader/ZovODXEncryptedInputStream.h"

namespace {

// Xerces takes null as a source that could not be opened. Ownership passes to the caller on
// success only; otherwise the stream is destroyed on return.
xercesc::BinInputStream* OpenOrNone(std::unique_ptr<CZovODXEncryptedInputStream> stream) {
    if (!stream->IsOpen()) return nullptr;
    stream->ReadAhead();
    return stream.release();
}

}  // namespace

CZovODXEncryptedInputSource::CZovODXEncryptedInputSource(const XMLCh* filePath, xercesc::MemoryManager* manager)
    : xercesc::LocalFileInputSource(filePath, manager) {}

CZovODXEncryptedInputSourceDynamic::CZovODXEncryptedInputSourceDynamic(const XMLCh* filePath,
                                                                       xercesc::MemoryManager* manager)
    : CZovODXEncryptedInputSource(filePath, manager) {}

xercesc::BinInputStream* CZovODXEncryptedInputSourceDynamic::makeStream() const {
    return OpenOrNone(std::make_unique<CZovODXEncryptedInputStreamDynamic>(getSystemId()));
}

CZovODXEncryptedInputSourceStatic::CZovODXEncryptedInputSourceStatic(const XMLCh* filePath, const unsigned char* key,
                                                                     unsigned keyLength, xercesc::MemoryManager* manager)
    : CZovODXEncryptedInputSource(filePath, manager) {
    // A null key or a zero length leaves m_key empty, and makeStream then passes on null and 0.
    if (key != nullptr && keyLength != 0) m_key.assign(key, key + keyLength);
}

CZovODXEncryptedInputSourceStatic::~CZovODXEncryptedInputSourceStatic() {
    if (!m_key.empty()) CryptoPP::SecureWipeBuffer(m_key.data(), m_key.size());
}

// A key the cipher refuses surfaces here as CZovODXDecryptError, while a file that does not open
// gives null.
xercesc::BinInputStream* CZovODXEncryptedInputSourceStatic::makeStream() const {
    return OpenOrNone(std::make_unique<CZovODXEncryptedInputStreamStatic>(
        getSystemId(), m_key.empty() ? nullptr : m_key.data(), unsigned(m_key.size())));
}
