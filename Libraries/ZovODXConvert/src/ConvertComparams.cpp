// CZovODXConvertBase: the comparam files that the document's protocols reference.
#include <ZovODXConvert/ZovODXConvertBase.h>

#include "OdxPaths.h"

#include <Zov/Platform/FileSearch.h>

#include <algorithm>
#include <optional>
#include <set>

using namespace ZovODXConvert;

namespace {

// The IDs of the COMPARAM-SPEC children of a file's root; none when it cannot be read.
std::vector<std::u16string> ComparamSpecIds(const std::filesystem::path& file) {
    std::vector<std::u16string> ids;
    const std::shared_ptr<Zov::XmlDom::Document> document = Zov::XmlDom::Document::Load(file, nullptr, CZovODXConvertBase::kMaxElementDepth);
    const CXmlNode root = CXmlNode::Root(document);
    for (int i = 0;; ++i) {
        const CXmlNode spec = root.GetNodeByName(u"COMPARAM-SPEC", i);
        if (spec.IsEmpty()) return ids;
        ids.push_back(spec.GetAttributeByName(u"ID"));
    }
}

}  // namespace

// The files of the folder matching `pattern` that hold a COMPARAM-SPEC which a protocol of the
// document references: for each protocol the first file that holds its spec, each path once.
std::vector<std::u16string> CZovODXConvertBase::ComparamFilesMatching(std::u16string_view pattern) const {
    std::vector<std::u16string> found;
    std::set<std::u16string> added;
    const std::u16string base = GetBasePath();
    const CXmlNode protocols = GetRootNode().GetNodeByName(u"DIAG-LAYER-CONTAINER", 0).GetNodeByName(u"PROTOCOLS", 0);

    std::vector<Zov::Platform::FoundFile> files;
    bool listed = false;
    // Each file is read at most once per run, when a reference first needs it.
    std::vector<std::optional<std::vector<std::u16string>>> idsOfFile;
    for (int p = 0;; ++p) {
        const CXmlNode protocol = protocols.GetNodeByName(u"PROTOCOL", p);
        if (protocol.IsEmpty()) break;
        const std::u16string reference = protocol.GetNodeByName(u"COMPARAM-SPEC-REF", 0).GetAttributeByName(u"ID-REF");
        if (reference.empty()) continue;
        if (!listed) {
            listed = true;
            Zov::Platform::FindFiles(base.empty() ? u"." : base, pattern, files);  // a missing folder: no files
            idsOfFile.resize(files.size());
        }
        for (std::size_t f = 0; f < files.size(); ++f) {
            if (files[f].isFolder) continue;
            if (!idsOfFile[f]) idsOfFile[f] = ComparamSpecIds(files[f].path);
            const std::vector<std::u16string>& ids = *idsOfFile[f];
            if (std::find(ids.begin(), ids.end(), reference) == ids.end()) continue;
            const std::u16string path = base + files[f].name;
            if (added.insert(path).second) found.push_back(path);
            break;
        }
    }
    return found;
}

void CZovODXConvertBase::LoadComparamFiles() {
    m_comparamFiles = ComparamFilesMatching(u"*.odx");
    m_comparamsLoaded = true;
}
