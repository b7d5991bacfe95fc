#pragma once
// Path helpers for paths written the Windows way. Texts from databases, settings and clients
// use '\' or '/' (or both) as separators; these helpers accept either and never touch the disk.

#include <filesystem>
#include <string>
#include <string_view>

namespace Zov::Platform {

inline bool IsPathSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}
inline bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

// A single file or folder name: not empty, no separator, not "." or "..", no NUL.
// Names that come from outside and are meant to stay inside a folder must pass this.
bool IsPlainFileName(std::u16string_view name);
bool IsPlainFileName(std::string_view name);

// The path with every '\' turned into '/', as the native path (UTF-8 on disk).
std::filesystem::path ToNativePath(std::u16string_view path);
std::filesystem::path ToNativePath(std::string_view path);

// The part after the last separator ("a\\b.odx" -> "b.odx"; "a\\" -> "").
std::u16string FileNamePart(std::u16string_view path);
// The part before the last separator, without it ("a/b\\c.txt" -> "a/b"; "c.txt" -> "";
// "/c.txt" -> "/").
std::u16string FolderPart(std::u16string_view path);
// The extension of the file name with its dot ("x.tar.gz" -> ".gz"; "x" -> ""; ".profile" -> "").
std::u16string ExtensionPart(std::u16string_view path);
// The file name with its extension (as ExtensionPart gives it) removed or replaced.
std::u16string ReplaceExtension(std::u16string_view path, std::u16string_view newExtension);
// Joins folder and name with one separator: '\' when the folder already uses '\' and no '/',
// '/' otherwise. An empty folder gives the name.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

}  // namespace Zov::Platform
