#pragma once
// Throwaway keys and encrypted test files for the reader's encrypted inputs. The keys are
// generated once per test process and named to the reader through a key file in a temporary
// folder; files are encrypted here with Crypto++ directly, as the writers of each form do.

#include <cstdint>
#include <string>
#include <vector>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

#include "ZovKVTOdxReader/ZovODXKeySet.h"
#include "Zov/TestSupport/TempFolder.h"

namespace OdxCryptoTest {

using Bytes = std::vector<uint8_t>;

// The shared temporary folder, with file paths as the reader's text interfaces take them.
class TempDir : public Zov::TestSupport::TempFolder {
public:
    TempDir() : TempFolder("zov-odx") {}
    std::string File(const std::string& name) const { return (Path() / name).string(); }
};

// The process's throwaway key set.
const CZovODXKeySet& Keys();

// Sets the key-file setting to a reader key file for Keys() (or to `text`) for its lifetime.
class KeyFileSetting {
public:
    KeyFileSetting();
    explicit KeyFileSetting(const std::string& text);
    ~KeyFileSetting();
    const std::string& Path() const { return m_path; }

private:
    TempDir m_dir;
    std::string m_path;
};

Bytes Pattern(size_t size, uint32_t seed = 1);
Bytes Text(const std::string& s);
void WriteFile(const std::string& path, const Bytes& data);
std::u16string U16(const std::string& path);

// Dynamic-key kinds 1 and 3 as the encryptor writes them (L = 256, 32-byte key and counter
// block, AES-256 CTR). `publicKeyHex` is the X.509 hex of the wrapping key.
Bytes EncryptCtrFile(uint32_t kind, const std::string& publicKeyHex, const Bytes& plain);
// Key kind 0: `plain` cut into pieces of `piece` bytes, each signed with message recovery.
Bytes SignFile(const std::string& privateKeyHex, const Bytes& plain, size_t piece = 65);
// Key kind 0 with one block per piece, in order (an empty piece's block recovers no text).
Bytes SignBlocks(const std::string& privateKeyHex, const std::vector<Bytes>& pieces);
// Static-key form: AES-ECB with PKCS #7 padding under `key`.
Bytes EncryptStatic(const Bytes& key, const Bytes& plain);

// Everything a stream delivers, read in pieces of `piece` bytes.
Bytes ReadAll(xercesc::BinInputStream& stream, size_t piece = 1000);

// Parses `source` with a SAX2 reader (no validation); the number of elements seen. Parser
// exceptions propagate.
size_t ParseCountingElements(const xercesc::InputSource& source);
// An XML document of about `approxSize` bytes with `elements` elements in all.
std::string MakeXmlDocument(size_t approxSize, size_t& elements);

}  // namespace OdxCryptoTest
