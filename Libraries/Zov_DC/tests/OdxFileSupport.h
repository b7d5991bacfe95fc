#pragma once
// Test support of the ODX file object and the encryptor: a temporary copy of the shared UDS ECU
// database with a small schema set of its own (plain, or its layer documents encrypted), and
// throwaway keys named to the reader and the encryptor through their key-file settings.

#include <Zov_DC/OdxEncryptor.h>

#include <ZovKVTOdxReader/ZovODXKeyFile.h>
#include <ZovKVTOdxReader/ZovODXKeySet.h>
#include <ZovKVTOdxReader/ZovODXKeySettings.h>

#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace DcTest {

namespace fs = std::filesystem;

using Zov::TestSupport::ReadFile;
using Zov::TestSupport::TempFolder;

inline std::u16string U16(const fs::path& path) {
    const std::string s = path.string();
    return std::u16string(s.begin(), s.end());
}

// A schema that accepts any ODX document, and schemas it includes: odx.xsd includes a.xsd and
// b.xsd, which both include c.xsd.
inline void WriteSchemas(const TempFolder& folder) {
    const std::string head = "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";
    folder.Write("odx.xsd", head +
                                "<xs:include schemaLocation=\"a.xsd\"/><xs:include schemaLocation=\"b.xsd\"/>"
                                "<xs:element name=\"ODX\"><xs:complexType><xs:sequence>"
                                "<xs:any processContents=\"skip\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
                                "</xs:sequence><xs:anyAttribute processContents=\"skip\"/>"
                                "</xs:complexType></xs:element></xs:schema>");
    folder.Write("a.xsd", head + "<xs:include schemaLocation=\"c.xsd\"/></xs:schema>");
    folder.Write("b.xsd", head + "<xs:include schemaLocation=\"c.xsd\"/></xs:schema>");
    folder.Write("c.xsd", head + "<xs:simpleType name=\"C\"><xs:restriction base=\"xs:string\"/></xs:simpleType></xs:schema>");
}

// The shared database's documents (all or all but the main one) with the schema set.
inline void CopyDatabase(const TempFolder& folder, bool withMain = true) {
    const fs::path source = fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu";
    for (const char* name : {"DemoEcu.odx", "DemoEcu_Variants.odx", "ISO_15765_3.odx-c", "UDS_PROT.odx"}) {
        if (!withMain && std::string(name) == "DemoEcu.odx") continue;
        fs::copy_file(source / name, folder.Path() / name);
    }
    WriteSchemas(folder);
}

// A throwaway AES key of `size` bytes.
inline std::vector<uint8_t> AesKey(size_t size) {
    std::vector<uint8_t> key(size);
    for (size_t i = 0; i < size; ++i) key[i] = uint8_t(i * 7 + 1);
    return key;
}

// The database's layer documents encrypted in one form under `extension` (the reader reads every
// layer document of a folder in the form of the main one), its comparam spec and schemas plain.
inline void WriteEncryptedDatabase(const TempFolder& folder, Zov::DC::OdxEncryptionKind kind,
                                   const std::vector<uint8_t>& key, const std::string& extension) {
    WriteSchemas(folder);
    const fs::path source = fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu";
    fs::copy_file(source / "ISO_15765_3.odx-c", folder.Path() / "ISO_15765_3.odx-c");
    for (const char* name : {"DemoEcu", "UDS_PROT", "DemoEcu_Variants"})
        ASSERT_EQ(Zov::DC::EncryptOdxFile(source / (std::string(name) + ".odx"), folder.Path() / (name + extension),
                                          kind, key),
                  Zov::DC::OdxEncryptStatus::Ok);
}

inline fs::path MainDocument() { return fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu" / "DemoEcu.odx"; }

// The process's throwaway keys (RSA generation is slow: made once).
inline const CZovODXKeySet& Keys() {
    static const CZovODXKeySet keys = CZovODXKeySet::Generate();
    return keys;
}

inline std::vector<uint8_t> KeyBytes(const std::string& hex) {
    const auto bytes = CZovODXKeyFile::DecodeHex(hex);
    return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>();
}

// Names key files of Keys() (or none) to the reader and the encryptor while it lives.
class KeySettings {
  public:
    explicit KeySettings(bool encryptorKey = true) {
        Set(ZovOdxKeys::kKeyFileVariable, m_folder.Write("reader.keys", Keys().ReaderKeyFileText()));
        if (encryptorKey)
            Set(ZovOdxKeys::kEncryptorKeyFileVariable, m_folder.Write("encryptor.keys", Keys().EncryptorKeyFileText()));
        else
            Set(ZovOdxKeys::kEncryptorKeyFileVariable, std::nullopt);
    }
    ~KeySettings() {
        for (auto& [name, old] : m_old) {
            if (old) ::setenv(name.c_str(), old->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

  private:
    void Set(const std::string& name, const std::optional<fs::path>& path) {
        const char* old = ::getenv(name.c_str());
        m_old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (path) ::setenv(name.c_str(), path->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    TempFolder m_folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_old;
};

}  // namespace DcTest
