#include <Zov/XmlDom/FolderEntityResolver.h>

#include <Zov/Platform/Text.h>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace Zov::XmlDom {

namespace {

int EntityHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes of a URI path; none when an escape is malformed or decodes to a 0 byte.
std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = EntityHexValue(text[i + 1]);
        const int low = EntityHexValue(text[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        out.push_back(char(high * 16 + low));
        i += 2;
    }
    return out;
}

// The scheme of an absolute URI ("http", "file", ...), or empty for a plain path.
std::string_view SchemeOf(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    if (i == 0 || i >= text.size() || text[i] != ':' || !std::isalpha(static_cast<unsigned char>(text[0])))
        return {};
    return text.substr(0, i);
}

// A local path from a system id or base URI: plain paths as they are, "file:" URIs decoded;
// none for any other scheme (network access) or a remote host.
std::optional<fs::path> LocalPath(std::u16string_view text) {
    std::string utf8;
    if (!Zov::Platform::TryUtf16ToUtf8(text, utf8) || utf8.find('\0') != std::string::npos) return std::nullopt;
    const std::string_view scheme = SchemeOf(utf8);
    if (scheme.empty()) return fs::path(utf8);
    if (!Zov::Platform::EqualsNoCase(scheme, std::string_view("file"))) return std::nullopt;
    std::string_view rest = std::string_view(utf8).substr(scheme.size() + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !Zov::Platform::EqualsNoCase(host, std::string_view("localhost"))) return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    const std::optional<std::string> decoded = PercentDecode(rest);
    if (!decoded || decoded->empty()) return std::nullopt;
    return fs::path(*decoded);
}

fs::path Canonical(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path).lexically_normal() : result;
}

}  // namespace

FolderEntityResolver::FolderEntityResolver(const fs::path& folder) : m_folder(Canonical(folder)) {}

FolderEntityResolver::~FolderEntityResolver() = default;

bool FolderEntityResolver::IsInside(const fs::path& canonical) const {
    auto folderIt = m_folder.begin();
    auto it = canonical.begin();
    for (; folderIt != m_folder.end(); ++folderIt, ++it) {
        if (folderIt->empty()) continue;  // the trailing "" of a folder written with a final slash
        if (it == canonical.end() || *it != *folderIt) return false;
    }
    // A final separator ("folder/", as a name through a missing subfolder and back leaves it)
    // names nothing below the folder.
    while (it != canonical.end() && it->empty()) ++it;
    return it != canonical.end();  // something below the folder, not the folder itself
}

std::optional<fs::path> FolderEntityResolver::ResolveInFolder(std::u16string_view systemId,
                                                                std::u16string_view baseUri) const {
    const std::optional<fs::path> named = LocalPath(systemId);
    if (!named) return std::nullopt;
    fs::path candidate = *named;
    if (candidate.is_relative()) {
        fs::path base = m_folder;
        if (!baseUri.empty()) {
            if (const std::optional<fs::path> baseFile = LocalPath(baseUri)) {
                const fs::path baseFolder = Canonical(baseFile->parent_path());
                if (baseFolder == m_folder || IsInside(baseFolder)) base = baseFolder;
            }
        }
        candidate = base / candidate;
    }
    candidate = Canonical(candidate);  // follows links: a link inside that points outside is outside
    if (!IsInside(candidate)) return std::nullopt;
    return candidate;
}

xercesc::InputSource* FolderEntityResolver::resolveEntity(xercesc::XMLResourceIdentifier* resource) {
    if (!resource) Refuse();
    switch (resource->getResourceIdentifierType()) {
        case xercesc::XMLResourceIdentifier::SchemaGrammar:
        case xercesc::XMLResourceIdentifier::SchemaImport:
        case xercesc::XMLResourceIdentifier::SchemaInclude:
        case xercesc::XMLResourceIdentifier::SchemaRedefine:
            break;
        default:
            // External DTDs and external entities: never read.
            Refuse();
    }
    const XMLCh* systemId = resource->getSystemId();
    if (!systemId || !*systemId) return nullptr;  // a namespace without a location: nothing to read
    const XMLCh* baseUri = resource->getBaseURI();
    const std::optional<fs::path> path =
        ResolveInFolder(systemId, baseUri ? std::u16string_view(baseUri) : std::u16string_view());
    if (!path) Refuse();
    const std::u16string wide = Zov::Platform::Utf8ToUtf16(path->string());
    return new xercesc::LocalFileInputSource(wide.c_str());
}

void FolderEntityResolver::Refuse() const { throw EntityRefused{}; }

}  // namespace Zov::XmlDom
