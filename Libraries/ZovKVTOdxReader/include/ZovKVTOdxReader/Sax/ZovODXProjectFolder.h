#pragma once
// What a project load needs to know about the ODX folder it reads from, before and between its
// load passes: the layer documents the folder holds, the schema file the main document names,
// which document defines a layer that loaded documents refer to, and the folder's table of
// content (ZovTableOfContent.h).
//
// The table of content is kept per folder and rebuilt when the folder's layer documents change
// (added, removed, rewritten), so loads from different folders never see each other's entries.
// Loads of any folders may run at the same time; a folder's table is built once for all loads
// that ask for it together. The XML platform must be initialised around every call that parses.

#include "ZovKVTOdxReader/Sax/ZovTableOfContent.h"

#include <xercesc/sax/InputSource.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CZovSaxParser;

class CZovODXProjectFolder {
public:
    // Opens one document of the folder for a pass; none when it cannot be opened (the document is
    // then passed over).
    using Opener = std::function<std::unique_ptr<xercesc::InputSource>(const std::filesystem::path&)>;

    // Default opener: the encrypted extensions ("codx", "ccom", "codx-d", "codx-c", any case) are
    // read through the decrypting source with the key the file carries; every other file as it is.
    static std::unique_ptr<xercesc::InputSource> OpenDocument(const std::filesystem::path& path);

    // The layer documents of `folder`: the "*.odx*" matches, then the "*.codx*" matches, each
    // sorted by name; a symbolic link only when it leads to a file inside the folder. Empty when
    // the folder cannot be read.
    static std::vector<std::filesystem::path> ListLayerDocuments(const std::filesystem::path& folder);

    // The schema file name `document` names on its ODX element, read without validation; "odx.xsd"
    // when it names none or cannot be read up to its ODX element.
    static std::u16string GetSchemaFileName(const std::filesystem::path& document, const Opener& open = &OpenDocument);
    // The file `schemaName` names, relative to `folder`, when it exists inside the folder; the
    // name comes from a document, so nothing outside the folder is ever looked at.
    static std::optional<std::filesystem::path> FindSchemaFile(const std::filesystem::path& folder,
                                                               const std::u16string& schemaName);

    // The first of `candidates`, in order, that `isLoaded` does not name and whose check pass
    // finds a layer with the ID `layerId`; none when no candidate defines it.
    static std::optional<std::filesystem::path> FindLayerDocument(
        CZovSaxParser& parser, const std::vector<std::filesystem::path>& candidates, const std::u16string& layerId,
        const std::function<bool(const std::filesystem::path&)>& isLoaded = {}, const Opener& open = &OpenDocument);

    // Fills `table` from `documents`, read in the reverse of the given order; documents that
    // cannot be opened or read contribute nothing, or what was read before their failure.
    static void FillTableOfContent(CZovSaxParser& parser, const std::vector<std::filesystem::path>& documents,
                                   CZovTableOfContent& table, const Opener& open = &OpenDocument);

    // The table of content of `folder`, built from its layer documents when it has none yet or
    // when they changed since it was built. A table already handed out stays valid and unchanged.
    static std::shared_ptr<const CZovTableOfContent> GetTableOfContent(CZovSaxParser& parser,
                                                                       const std::filesystem::path& folder,
                                                                       const Opener& open = &OpenDocument);
};
