/*
 * Takes paths apart and joins them purely as text, without asking the file system. Name, folder
 * and extension all hang on the last separator, so a dot in a folder's name never starts an
 * extension.
 */
#include "Zov/Platform/Paths.h"

#include "Zov/Platform/Text.h"

namespace Zov::Platform {
namespace {

// An accepted name denotes an entry directly inside the folder it is joined to: no separator, no
// NUL, not empty and neither "." nor "..".
template <class Char>
bool IsPlainName(std::basic_string_view<Char> name) {
    if (name.empty()) return false;
    for (Char c : name)
        if (IsPathSeparator(c) || c == Char(0)) return false;
    const bool dots = (name.size() == 1 && name[0] == Char('.')) ||
                      (name.size() == 2 && name[0] == Char('.') && name[1] == Char('.'));
    return !dots;
}

size_t LastSeparator(std::u16string_view path) {
    for (size_t i = path.size(); i-- > 0;)
        if (IsPathSeparator(path[i])) return i;
    return std::u16string_view::npos;
}

}  // namespace

bool IsPlainFileName(std::u16string_view name) {
    return IsPlainName(name);
}
bool IsPlainFileName(std::string_view name) {
    return IsPlainName(name);
}

std::filesystem::path ToNativePath(std::u16string_view path) {
    std::string utf8 = Utf16ToUtf8(path);
    for (char& c : utf8)
        if (c == '\\') c = '/';
    return std::filesystem::path(utf8);
}

std::filesystem::path ToNativePath(std::string_view path) {
    std::string copy(path);
    for (char& c : copy)
        if (c == '\\') c = '/';
    return std::filesystem::path(copy);
}

std::u16string FileNamePart(std::u16string_view path) {
    const size_t sep = LastSeparator(path);
    return std::u16string(sep == std::u16string_view::npos ? path : path.substr(sep + 1));
}

std::u16string FolderPart(std::u16string_view path) {
    const size_t sep = LastSeparator(path);
    if (sep == std::u16string_view::npos) return {};
    // "/a" gives "/", as an empty result would read as no folder at all.
    if (sep == 0) return std::u16string(path.substr(0, 1));
    return std::u16string(path.substr(0, sep));
}

std::u16string ExtensionPart(std::u16string_view path) {
    const std::u16string name = FileNamePart(path);
    const size_t dot = name.rfind(u'.');
    // A leading dot alone starts no extension: ".profile" has none, while "a.tar.gz" has ".gz".
    if (dot == std::u16string::npos || dot == 0) return {};
    return name.substr(dot);
}

std::u16string ReplaceExtension(std::u16string_view path, std::u16string_view newExtension) {
    const std::u16string ext = ExtensionPart(path);
    // The extension is the path's tail, so "dir/a.txt" keeps 9 - 4 = 5 characters, "dir/a". The
    // new extension must bring its own dot.
    std::u16string result(path.substr(0, path.size() - ext.size()));
    result += newExtension;
    return result;
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
    if (folder.empty()) return std::u16string(name);
    std::u16string result(folder);
    if (!IsPathSeparator(result.back())) {
        // Follows the folder's own style: a backslash only if it has backslashes and no slash.
        const bool backslashes =
            folder.find(u'\\') != std::u16string_view::npos && folder.find(u'/') == std::u16string_view::npos;
        result += backslashes ? u'\\' : u'/';
    }
    // Leading separators go, so "a" and "/b" give "a/b"; with an empty folder the name was
    // returned unchanged above.
    size_t skip = 0;
    while (skip < name.size() && IsPathSeparator(name[skip])) ++skip;
    result += name.substr(skip);
    return result;
}

}  // namespace Zov::Platform
