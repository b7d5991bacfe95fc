// Finding the D-PDU API library through the registry and its root description file.

#include "DPduRootFile.h"

#include <Zov/XmlDom/XmlDom.h>

#include "Zov/Platform/Registry.h"
#include "Zov/Platform/Text.h"

namespace Zov::Iso15765 {
namespace {

constexpr std::string_view kRootFileKey = "SOFTWARE\\D-PDU API";
constexpr std::u16string_view kRootFileValue = u"Root File";
constexpr std::u16string_view kSupplier = u"samtec";
// Root description files are a few levels deep; anything deeper is not one (and the parser slows
// down with the depth and, hundreds of thousands of levels deep, runs out of stack).
constexpr std::size_t kRootFileMaxDepth = 32;

// The string value of the first child element of that name (empty when there is none).
std::u16string FirstChildText(const XmlDom::Element& element, std::u16string_view name) {
    for (const XmlDom::Element& child : element.Children())
        if (child.LocalName() == name) return child.Text();
    return {};
}

}  // namespace

std::string DPduLibraryPathFromUri(const std::string& uri) {
    const size_t at = uri.find("file:/");
    if (at == std::string::npos) return {};
    // The slash after "file:" stays: the rest is an absolute path here, not one after a drive.
    return uri.substr(at + 5);
}

DPduLibraryLookup FindDPduLibrary() {
    DPduLibraryLookup lookup;
    Platform::RegistryKey key;
    std::u16string rootFile;
    if (key.Open(kRootFileKey) != Platform::RegistryStatus::Success ||
        key.QueryString(kRootFileValue, rootFile) != Platform::RegistryStatus::Success) {
        lookup.result = kDPduRegistryError;
        return lookup;
    }
    return DPduLibraryFromRootFile(Platform::Utf16ToUtf8(rootFile));
}

DPduLibraryLookup DPduLibraryFromRootFile(const std::string& rootFile) {
    DPduLibraryLookup lookup;
    const auto document = XmlDom::Document::Load(rootFile, nullptr, kRootFileMaxDepth);
    if (!document) {
        lookup.result = kDPduNoLibraryEntry;
        return lookup;
    }
    // The API entries: the document element itself, or (the usual layout) its children.
    std::vector<XmlDom::Element> entries;
    const XmlDom::Element root = document->Root();
    if (root.LocalName() == u"MVCI_PDU_API") entries.push_back(root);
    for (const XmlDom::Element& child : root.Children())
        if (child.LocalName() == u"MVCI_PDU_API") entries.push_back(child);
    for (const XmlDom::Element& entry : entries) {
        if (FirstChildText(entry, u"SUPPLIER_NAME").find(kSupplier) == std::u16string::npos) continue;
        for (const XmlDom::Element& child : entry.Children()) {
            if (child.LocalName() != u"LIBRARY_FILE") continue;
            // Only the first library file of the first matching entry counts.
            const std::optional<std::u16string> uri = child.Attribute(u"URI");
            lookup.path = DPduLibraryPathFromUri(uri ? Platform::Utf16ToUtf8(*uri) : std::string());
            lookup.result = lookup.path.empty() ? kDPduNoLibraryEntry : 0;
            return lookup;
        }
    }
    lookup.result = kDPduNoLibraryEntry;
    return lookup;
}

}  // namespace Zov::Iso15765
