// The XML loading driver over a whole folder: the main document, the documents it needs from the
// folder (parents, variants, protocols), comparam specs found by search, the table of content,
// the schema named by the documents' schema location, and layer inheritance after the load.
// Loaded databases are also written as a binary container and read back with their ECU variants.
// Every input must end in a result code, never a crash, hang or leak.
//
// Input: a byte of flags (bit 0: complete load, bit 1: binary round trip), then up to six
// documents separated by NUL bytes (which XML text cannot hold). They are written as main.odx,
// base.odx, protocol.odx, comparams.odx-c, variant.odx and odx.xsd of one folder.

#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXFile.h"

#include "Zov/Platform/Files.h"
#include "Zov/Platform/Text.h"
#include "Zov/TestSupport/TempFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kNames[] = {"main.odx", "base.odx", "protocol.odx", "comparams.odx-c", "variant.odx", "odx.xsd"};

class Folder {
public:
    Folder() : m_path(Zov::TestSupport::ProcessScratchFolder() / "odx") {
        if (!fs::create_directory(m_path)) std::abort();
    }
    void Clear() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_path, ec)) fs::remove_all(entry.path(), ec);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

std::u16string U16(const fs::path& path) { return Zov::Platform::Utf8ToUtf16(path.string()); }

void RoundTrip(CZovODXFile& loaded, const fs::path& folder) {
    const std::u16string binary = U16(folder / "database.bodx");
    if (loaded.StoreBinary(binary, {}) != 0) return;
    CZovODXFile reread;
    if (reread.Load(binary, u"", false) != 0) return;
    auto container = reread.GetDiagLayerContainer();
    if (!container) return;
    std::vector<std::u16string> variants;
    for (uint32_t i = 0; i < container->GetEcuVariantCount(); ++i)
        if (auto variant = container->GetEcuVariantByIndex(i)) variants.push_back(variant->GetID());
    for (const std::u16string& id : variants) (void)reread.LoadEcuVariant(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Folder folder;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    folder.Clear();
    for (const char* name : kNames) {
        const size_t end = rest.find('\0');
        if (Zov::Platform::WriteFileAtomically(folder.Path() / name, rest.substr(0, end))) std::abort();
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    CZovODXFile file;
    if (file.Load(U16(folder.Path() / kNames[0]), u"", (flags & 1) != 0) == 0 && (flags & 2) != 0)
        RoundTrip(file, folder.Path());
    return 0;
}
