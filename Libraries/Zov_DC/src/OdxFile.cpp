// Loading an ODX database file into the object tree, and the schema files it needs.
#include <Zov_DC/OdxFile.h>

#include <Zov/XmlDom/XmlDom.h>

#include <ZovKVTOdxReader/Sax/ZovSaxEntityResolver.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXReaderErrorInfo.h>

#include <Zov/Platform/Paths.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace Zov::DC {

COdxFile* CreateOdxFileObject() { return ComObject<COdxFile>::CreatePlain(); }

namespace {

EErrorCode ErrorCodeOf(uint32_t readerCode) {
    switch (readerCode) {
        case ODX_E_VALIDATION: return E_ODX_LOAD_VALIDATE_NOT_SUCCESSFUL;
        case ODX_E_CATEGORY_NOT_SUPPORTED: return E_ODX_LOAD_CATEGORY_NOT_SUPPORTED;
        default: return E_ODX_LOAD_ERROR;  // the file cannot be opened, and every other failure
    }
}

// The reader's message for its code, naming the file, and what it found out (a missing schema,
// an unresolved reference), on one line.
std::u16string ReaderFailureText(uint32_t readerCode, const std::u16string& fileName) {
    std::u16string text = CZovODXReaderErrorInfo::GetErrorMessage(readerCode, fileName);
    const size_t lineBreak = text.find(u"\n\r");
    if (lineBreak != std::u16string::npos) {
        const std::u16string detail = text.substr(lineBreak + 2);
        text.erase(lineBreak);
        if (!detail.empty()) text += u" " + detail;
    }
    return text;
}

// The separator a name uses last ('\' in names written the Windows way), '/' by default.
char16_t SeparatorOf(std::u16string_view name) {
    const size_t at = name.find_last_of(u"/\\");
    return at == std::u16string_view::npos ? u'/' : name[at];
}

// The extensions of encrypted documents and containers that carry their key (any case).
bool CarriesItsOwnKey(std::u16string_view fileName) {
    const size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string_view::npos || FolderOf(fileName).size() > dot) return false;
    std::u16string extension(fileName.substr(dot + 1));
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    for (std::u16string_view known : {u"codx", u"ccom", u"codx-d", u"codx-c", u"cbodx", u"cbcom", u"cbodx-d", u"cbodx-c"})
        if (extension == known) return true;
    return false;
}

std::filesystem::path NativeFolder(const std::u16string& folder) {
    return folder.empty() ? std::filesystem::path(".") : Zov::Platform::ToNativePath(folder);
}

struct SchemaWalk {
    std::vector<std::u16string>& list;
    const std::u16string& folder;
    const char16_t separator;
    CZovSaxEntityResolver confinement;
    std::set<std::filesystem::path> visited;

    void Add(const std::u16string& schemaFile) {
        // Named relative to the database's folder, never to the including schema's, and only
        // inside it: a schema location is outside input.
        std::u16string native = schemaFile;
        std::replace(native.begin(), native.end(), u'\\', u'/');
        const std::optional<std::filesystem::path> path = confinement.ResolveInFolder(native, u"");
        if (!path) return;
        list.push_back(folder.empty() ? schemaFile : folder + separator + schemaFile);
        if (!visited.insert(*path).second) return;
        const std::unique_ptr<XmlDom::Document> schema = XmlDom::Document::Load(*path);
        if (!schema) return;  // a schema that is missing or unreadable is listed all the same
        for (const XmlDom::Element& include : schema->Root().Descendants(XmlDom::kXmlSchemaNamespace, u"include"))
            if (const std::optional<std::u16string> location = include.Attribute(u"schemaLocation")) Add(*location);
    }
};

}  // namespace

std::u16string FolderOf(std::u16string_view fileName) {
    const size_t at = fileName.find_last_of(u"/\\");
    return at == std::u16string_view::npos ? std::u16string() : std::u16string(fileName.substr(0, at));
}

void AddSchemaFiles(std::vector<std::u16string>& list, const std::u16string& schemaFile, const std::u16string& folder,
                    char16_t separator) {
    SchemaWalk walk{list, folder, separator, CZovSaxEntityResolver(NativeFolder(folder)), {}};
    walk.Add(schemaFile);
}

void LoadOdxFile(OdxFileState& state, const std::u16string& fileName, const std::optional<CallerKey>& key,
                 bool textTableMapping, IError** ppError) {
    const auto reader = std::make_unique<CZovODXFile>();
    // Both loads demand the schema: a database whose schema file is missing does not load. A
    // file whose extension marks it as carrying its own key is read with that key.
    const uint32_t code = key ? reader->LoadEncrypted(fileName, key->bytes, key->length, u"", true)
                          : CarriesItsOwnKey(fileName) ? reader->LoadEncrypted(fileName, u"", true)
                                                       : reader->Load(fileName, u"", true);

    state = OdxFileState{};
    if (code != 0) {
        RaiseError(ppError, ErrorCodeOf(code), ReaderFailureText(code, fileName), code);
        return;
    }
    if (CZovODXDiagLayerContainer* model = reader->GetDiagLayerContainer().Get()) {
        CDiagLayerContainer* container = CreateDiagLayerContainerObject();
        if (!container) {
            RaiseError(ppError, E_ODX_LOAD_ERROR, u"out of memory");
            return;
        }
        ComPtr<IDiagLayerContainer> held = ComPtr<IDiagLayerContainer>::Attach(container);
        container->SetGenerateTexttableMapping(textTableMapping);
        COdxLoadContext context;
        container->LoadFromOdx(model, 0, &context, ppError, nullptr);
        if (*ppError) return;
        state.container = std::move(held);
    }
    state.fileName = fileName;
    CZovODXFile::StringArray dependent;
    reader->GetDependentFileNames(dependent);
    state.requiredFiles.assign(dependent.begin(), dependent.end());

    const std::u16string folder = FolderOf(fileName);
    if (key) {
        // The encrypted document is not read again for its schema's name.
        AddSchemaFiles(state.requiredFiles, u"odx.xsd", folder, SeparatorOf(fileName));
        return;
    }
    // The schema the document names; a file that is not XML (encrypted, binary) names none here.
    const std::unique_ptr<XmlDom::Document> document = XmlDom::Document::Load(Zov::Platform::ToNativePath(fileName));
    if (!document) return;
    if (const std::optional<std::u16string> schema =
            document->Root().AttributeNS(XmlDom::kXmlSchemaInstanceNamespace, u"noNamespaceSchemaLocation"))
        AddSchemaFiles(state.requiredFiles, *schema, folder, SeparatorOf(fileName));
}

}  // namespace Zov::DC
