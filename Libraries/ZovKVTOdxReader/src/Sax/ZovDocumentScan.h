#pragma once
// Quick readings of an ODX document straight from its bytes, for the passes that want a few facts
// of every document of a folder: the table-of-content pass (ZovHandlerTableOfContent.h: the layers
// a document defines and its ECU variants' parents), the schema name of the root and the comparam
// check (the root's first child). A full XML library pass costs more than the rest of those passes.
//
// A scan reads only what it can read exactly: UTF-8 (or ASCII) documents without a DOCTYPE, and
// checks as it goes that the document is well formed the way the library checks it (characters of
// the whole document, names, tag nesting, attribute syntax and uniqueness, namespace prefixes in
// scope, references, comments, CDATA sections, processing instructions). Whenever it is not sure,
// it says so and the caller runs the library's pass, which gives the facts (and the failure) of
// such a document.

#include "ZovKVTOdxReader/Sax/ZovHandlerComparamCheck.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerTableOfContent.h"

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZovDocumentScan {

// The facts of the document `bytes`, exactly as CZovHandlerTableOfContent records them for a
// well-formed document; false (and `facts` untouched) when the scan is not sure of them.
bool ScanDocument(std::string_view bytes, CZovHandlerTableOfContent::DocumentFacts& facts);

// What the start of a document shows: the root's qualified name and its
// "xsi:noNamespaceSchemaLocation", the root's first child element and its "ID" (values as the
// library reports them; none when absent).
struct DocumentStart {
    std::string rootName;
    std::optional<std::u16string> schemaLocation;
    std::string firstChildName;  // empty when the root has no child element
    std::optional<std::u16string> firstChildId;
};
enum class StartDepth { Root, FirstChild };
// Reads `bytes` (the whole document when `complete`, else its first part) up to the root's start
// tag or the start tag of its first child (the whole document when there is none) as the library
// would; false when not sure. The characters are checked up to kStartCheckMargin past that tag.
bool ScanStart(std::string_view bytes, bool complete, StartDepth depth, DocumentStart& start);
constexpr size_t kStartCheckMargin = size_t(1) << 20;
// What a start scan reads of a document at most.
constexpr size_t kStartReadLimit = size_t(2) << 20;

// Whether the library would read nothing but a local file's own bytes from `source`, and would
// follow the rules the scans follow with `reader` (namespaces on, no validation).
bool PlainFileSource(const xercesc::InputSource& source);
bool PlainReader(xercesc::SAX2XMLReader& reader);

// The bytes of the file `path`, read into `buffer`, which is kept for the next file; false when
// the file cannot be read. ReadFileStart reads at most `limit` bytes and tells whether they are
// the whole file.
bool ReadFile(const std::filesystem::path& path, std::vector<char>& buffer, std::string_view& bytes);
bool ReadFileStart(const std::filesystem::path& path, size_t limit, std::vector<char>& buffer, std::string_view& bytes,
                   bool& complete);
// ScanStart over the first part of a plain file source (see PlainFileSource).
bool ScanSourceStart(const xercesc::InputSource& source, StartDepth depth, std::vector<char>& buffer,
                     DocumentStart& start);

// ScanDocument over the file `path`; false also when the file cannot be read or is larger than
// kScanReadLimit (the library's pass streams such a document instead of holding all of it).
constexpr size_t kScanReadLimit = size_t(256) << 20;
bool ScanFile(const std::filesystem::path& path, std::vector<char>& buffer,
              CZovHandlerTableOfContent::DocumentFacts& facts);

// The answer of CZovHandlerComparamCheck with `wanted` over `source` read by `reader` (true: the
// document is a comparam spec it wants), or none when the check must run.
std::optional<bool> IsWantedComparamSpec(xercesc::SAX2XMLReader& reader, const xercesc::InputSource& source,
                                         const CZovHandlerComparamCheck::WantedComparamSpecs& wanted,
                                         std::vector<char>& buffer);

}  // namespace ZovDocumentScan
