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

// The separator a name uses last ('\' in names written the Windows way), '/' by default.
char16_t SeparatorOf(std::u16string_view name) {
    const size_t at = name.find_last_of(u"/\\");
    return at == std::u16string_view::npos ? u'/' : name[at];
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
    // Both loads demand the schema: a database whose schema file is missing does not load.
    const uint32_t code = key ? reader->LoadEncrypted(fileName, key->bytes, key->length, u"", true)
                              : reader->Load(fileName, u"", true);

    state = OdxFileState{};
    if (code != 0) {
        // The reader's code decides the error's; its message stays with the reader.
        RaiseError(ppError, ErrorCodeOf(code));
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
    // The schema the document names; a file that is not XML (a binary container) names none.
    const std::unique_ptr<XmlDom::Document> document = XmlDom::Document::Load(Zov::Platform::ToNativePath(fileName));
    if (!document) return;
    if (const std::optional<std::u16string> schema = document->Root().Attribute(u"xsi:noNamespaceSchemaLocation"))
        AddSchemaFiles(state.requiredFiles, *schema, folder, SeparatorOf(fileName));
}

}  // namespace Zov::DC
