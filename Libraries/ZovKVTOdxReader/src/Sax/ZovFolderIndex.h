#pragma once
// What the loads of an ODX folder know about its layer documents without reading them again: the
// folder's table of content and, per document, the layers it defines. Both come from one pass per
// document, kept while the document is unchanged (same path, inode, size, modification and change
// time), so a later load re-reads only the documents that were added or rewritten.
//
// A snapshot is immutable; a changed folder gets a new one, and snapshots handed out stay valid.

#include "ZovKVTOdxReader/Sax/ZovODXProjectFolder.h"
#include "ZovKVTOdxReader/Sax/ZovTableOfContent.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CZovSaxParser;

class CZovFolderIndex {
public:
    // How the documents were read for the pass: a load's input kind when it gives no key and does
    // not validate. The layers of a document are handed only to loads that read it the same way;
    // a keyed or validating load (no reading) never shares what its passes saw.
    using Reading = std::optional<int>;

    struct Document {
        std::filesystem::path path;
        Reading reading;
        std::vector<std::u16string> layerIds;
    };

    std::shared_ptr<const CZovTableOfContent> table;
    // Documents in listing order.
    std::vector<std::shared_ptr<const Document>> documents;
    // Their size together.
    uint64_t bytes = 0;

    // The layers `document` (a canonical path) defines, when it was read the way `reading` says;
    // null when unknown.
    const std::vector<std::u16string>* LayersOf(const std::filesystem::path& document, const Reading& reading) const;

    // The folder's current snapshot: built, or rebuilt from the documents that changed, when the
    // folder's layer documents differ from those the last snapshot was built from.
    static std::shared_ptr<const CZovFolderIndex> Get(CZovSaxParser& parser, const std::filesystem::path& folder,
                                                      const CZovODXProjectFolder::Opener& open,
                                                      const Reading& reading);
};
