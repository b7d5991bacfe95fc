#pragma once
// A quick reading of the facts the table-of-content pass (ZovHandlerTableOfContent.h) learns from
// one document, straight from its bytes: the folder's first load reads every document for them,
// and the XML library's full pass costs more than the rest of that pass together.
//
// The scan reads only what it can read exactly: UTF-8 (or ASCII) documents without a DOCTYPE, and
// checks as it goes that the document is well formed the way the library checks it (names, tag
// nesting, attribute syntax and uniqueness, namespace prefixes in scope, references, comments,
// CDATA sections, processing instructions, characters). Whenever it is not sure, it says so and the
// caller runs the library's pass, which gives the facts (and the failure) of such a document.

#include "ZovKVTOdxReader/Sax/ZovHandlerTableOfContent.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace ZovTocScan {

// The facts of the document `bytes`, exactly as CZovHandlerTableOfContent records them for a
// well-formed document; false (and `facts` untouched) when the scan is not sure of them.
bool ScanDocument(std::string_view bytes, CZovHandlerTableOfContent::DocumentFacts& facts);

// ScanDocument over the file `path`, read into `buffer` (kept for the next file); false also when
// the file cannot be read.
bool ScanFile(const std::filesystem::path& path, std::vector<char>& buffer,
              CZovHandlerTableOfContent::DocumentFacts& facts);

}  // namespace ZovTocScan
