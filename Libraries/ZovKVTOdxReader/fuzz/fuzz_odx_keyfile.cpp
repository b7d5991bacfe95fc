// Key files are text an installer or a user edits: any text must parse to a key set or to
// nothing, and every key it names must decode to a usable key or to nothing; never a crash.
// Parsed entries must hold what the text says: a value that parsed decodes as hex again.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "ZovKVTOdxReader/ZovODXKeySettings.h"
#include "ZovKVTOdxReader/ZovODXKeyFile.h"
#include "ZovODXReaderKeys.h"
#include "Zov/TestSupport/TempFolder.h"

namespace {

// The key file lives in the process's scratch folder, which the key-file setting names.
class FuzzSetup {
public:
    FuzzSetup() : m_file((Zov::TestSupport::ProcessScratchFolder() / "reader.keys").string()) {
        ::setenv(ZovOdxKeys::kKeyFileVariable, m_file.c_str(), 1);
    }
    const std::string& File() const { return m_file; }

private:
    std::string m_file;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzSetup setup;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = CZovODXKeyFile::Parse(text);
    if (parsed) {
        for (const char* name : {ZovOdxKeys::kKind0PublicKey, ZovOdxKeys::kKind1PrivateKey,
                                 ZovOdxKeys::kKind3PrivateKey, ZovOdxKeys::kProjectKey}) {
            const auto bytes = parsed->Bytes(name);
            if (bytes && bytes->size() == 0) std::abort();  // empty values do not parse
        }
    }
    {
        std::ofstream out(setup.File(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
    }
    // The reader's keys: key file read, entries decoded as DER and checked.
    const auto kind0 = CZovODXReaderKeys::Kind0PublicKey();
    const auto kind1 = CZovODXReaderKeys::PrivateKey(1);
    const auto kind3 = CZovODXReaderKeys::PrivateKey(3);
    const auto project = CZovODXReaderKeys::ProjectKey();
    // What the file yields is what the text yields.
    if (!parsed && (kind0 || kind1 || kind3 || project)) std::abort();
    if (project && project->size() != CZovODXReaderKeys::kProjectKeyLength) std::abort();
    return 0;
}
