/*
 * Brings file names and locations into one form with forward slashes and decides whether a
 * location stays inside a folder. That decision has two halves: RelativeInside works on the text
 * alone, while LiesBelow asks the file system and sees through links. Path texts are UTF-16 here;
 * Native and FromNative convert at the border to std::filesystem. No state is kept.
 */
#include "OdxPaths.h"

#include <Zov/Platform/Paths.h>
#include <Zov/Platform/Text.h>

#include <vector>

namespace ZovODXConvert {

std::u16string WithSlashes(std::u16string_view path) {
    std::u16string text(path);
    for (char16_t& c : text)
        if (c == u'\\') c = u'/';
    return text;
}

// The result keeps its final slash, so a name can be appended directly: "db\v1/x.odx" gives
// "db/v1/", and "x.odx" gives an empty text.
std::u16string FolderWithSeparator(std::u16string_view fileName) {
    const std::size_t last = fileName.find_last_of(u"/\\");
    if (last == std::u16string_view::npos) return {};
    return WithSlashes(fileName.substr(0, last + 1));
}

std::u16string WithoutScheme(std::u16string_view folder) {
    const std::size_t colon = folder.find(u':');
    // A colon at index 1 follows a single character, as in "C:/data", and is left alone as a
    // drive.
    if (colon == std::u16string_view::npos || colon < 2) return std::u16string(folder);
    const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!letter(folder[0])) return std::u16string(folder);
    // A slash before the colon fails this test, so "data/a:b/" comes back unchanged.
    for (std::size_t i = 1; i < colon; ++i) {
        const char16_t c = folder[i];
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return std::u16string(folder);
    }
    // The slashes after the colon begin a path from the root ("file:///data/"); without them the
    // rest is a relative folder ("run:2/" -> "2/").
    std::size_t rest = colon + 1;
    if (rest == folder.size() || folder[rest] != u'/') return std::u16string(folder.substr(rest));
    while (rest < folder.size() && folder[rest] == u'/') ++rest;
    return u"/" + std::u16string(folder.substr(rest));
}

// Resolves the dots on the text: "a/../b/./c.xsd" pushes a, drops it, pushes b, skips the dot and
// gives "b/c.xsd".
std::optional<std::u16string> RelativeInside(std::u16string_view location) {
    const std::u16string text = WithSlashes(location);
    if (text.empty() || text.front() == u'/' || text.find(u':') != std::u16string::npos) return std::nullopt;
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u'/', start);
        if (end == std::u16string::npos) end = text.size();
        const std::u16string part = text.substr(start, end - start);
        if (part == u"..") {
            // Only parts from the text itself can be dropped, so "a/../../b" ends here at its
            // second "..".
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        // After the last part this is size + 1, which ends the loop. After a final slash it equals
        // size, and one more round sees an empty part and skips it.
        start = end + 1;
    }
    if (parts.empty() || text.back() == u'/') return std::nullopt;  // a folder, not a file
    std::u16string clean;
    for (const std::u16string& part : parts) clean += (clean.empty() ? u"" : u"/") + part;
    return clean;
}

// The file need not exist: weakly_canonical resolves the part that does and tidies the rest. An
// error counts as not below.
bool LiesBelow(const std::filesystem::path& folder, const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder.empty() ? "." : folder, ec);
    if (ec) return false;
    const std::filesystem::path target = std::filesystem::weakly_canonical(file, ec);
    if (ec) return false;
    const std::filesystem::path relative = target.lexically_relative(base);
    // Comparing whole parts keeps "/data/db2/x.xsd" out of "/data/db", since the relative path is
    // "../db2/x.xsd"; a plain prefix test would accept it. The folder itself gives "." and is not
    // below.
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::filesystem::path Native(std::u16string_view path) { return Zov::Platform::ToNativePath(path); }

std::u16string FromNative(const std::filesystem::path& path) { return Zov::Platform::Utf8ToUtf16(path.string()); }

}  // namespace ZovODXConvert
