#pragma once
// Path texts of the converter: folders with their final separator, and the confinement of
// schema locations that documents name to the document's folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ZovODXConvert {

// The text with every '\' turned into '/'.
std::u16string WithSlashes(std::u16string_view path);
// The part of `fileName` up to and including its last separator ('/' or '\'), with '/'
// separators; empty when it has none.
std::u16string FolderWithSeparator(std::u16string_view fileName);
// `folder` without a leading URL scheme: the scheme and its colon go; slashes after them become the
// root ("file:///data/db/" -> "/data/db/"), else the rest stays relative ("run:2/" -> "2/"). Only a
// scheme name (a letter, then letters, digits, '+', '-', '.') before the first colon makes one: a
// drive letter ("C:") or a colon after a separator ("/data/a:b/") is no scheme.
std::u16string WithoutScheme(std::u16string_view folder);
// `location` as a clean relative path below a folder ("a/./b.xsd" -> "a/b.xsd"), or none when it
// is absolute, names a drive or scheme (any ':'), or climbs out with "..".
std::optional<std::u16string> RelativeInside(std::u16string_view location);
// Whether `file`, with links resolved, lies below `folder` (empty: the current folder).
bool LiesBelow(const std::filesystem::path& folder, const std::filesystem::path& file);

std::filesystem::path Native(std::u16string_view path);
std::u16string FromNative(const std::filesystem::path& path);

}  // namespace ZovODXConvert
