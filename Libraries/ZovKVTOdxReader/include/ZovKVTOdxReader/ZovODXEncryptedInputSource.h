#pragma once
// Input sources that hand an encrypted ODX file to the XML parser: each stream the parser asks
// for opens the file anew with a fresh decrypting stream (ZovODXEncryptedInputStream.h). When
// that stream is not open the source gives none, which the parser reports as a file that
// cannot be opened. Made with the parser initialised; deleted by their user after the parse.

#include <vector>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

class CZovODXEncryptedInputSource : public xercesc::LocalFileInputSource {
protected:
    CZovODXEncryptedInputSource(const XMLCh* filePath, xercesc::MemoryManager* manager);
};

class CZovODXEncryptedInputSourceDynamic : public CZovODXEncryptedInputSource {
public:
    explicit CZovODXEncryptedInputSourceDynamic(
        const XMLCh* filePath, xercesc::MemoryManager* manager = xercesc::XMLPlatformUtils::fgMemoryManager);
    xercesc::BinInputStream* makeStream() const override;
};

class CZovODXEncryptedInputSourceStatic : public CZovODXEncryptedInputSource {
public:
    // Keeps its own copy of the key (none when `key` is null or `keyLength` 0), wiped on deletion.
    CZovODXEncryptedInputSourceStatic(
        const XMLCh* filePath, const unsigned char* key, unsigned keyLength,
        xercesc::MemoryManager* manager = xercesc::XMLPlatformUtils::fgMemoryManager);
    ~CZovODXEncryptedInputSourceStatic() override;
    xercesc::BinInputStream* makeStream() const override;

private:
    std::vector<unsigned char> m_key;
};
