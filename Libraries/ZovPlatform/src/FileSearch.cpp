/*
 * Lists the entries of one folder whose names fit a wildcard pattern, ignoring ASCII case. The
 * one-string search cuts its argument at the last separator and hands both halves to the two-part
 * search, which walks the folder, filters names through the matcher and sorts the result.
 * Subfolders are reported but not descended into.
 */
#include "Zov/Platform/FileSearch.h"

#include <algorithm>

#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

namespace Zov::Platform {

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
    // Taken literally, "*.*" would miss names without a dot, such as "README".
    if (pattern == u"*.*") pattern = u"*";
    // Greedy match with backtracking to the last '*': linear in practice, never exponential.
    size_t p = 0, n = 0;
    size_t starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || ToLowerAscii(pattern[p]) == ToLowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            // Let the last star swallow one more character and try again: "*ab" on "aab" fails at
            // the second 'a', so starN becomes 1 and the match restarts there.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

std::error_code FindFiles(std::u16string_view folder, std::u16string_view pattern,
                          std::vector<FoundFile>& found) {
    found.clear();
    const std::filesystem::path native = folder.empty() ? std::filesystem::path(".") : ToNativePath(folder);
    std::error_code ec;
    std::filesystem::directory_iterator it(native, ec);
    if (ec) return ec;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return ec;
        const auto& entry = *it;
        std::u16string name = Utf8ToUtf16(entry.path().filename().string());
        if (!WildcardMatch(pattern, name)) continue;
        FoundFile file;
        file.name = std::move(name);
        file.path = entry.path();
        std::error_code statError;
        file.isFolder = entry.is_directory(statError);
        if (!file.isFolder) {
            const auto size = entry.file_size(statError);
            // An unreadable size, as with a dangling link, becomes 0 and does not fail the search.
            file.size = statError ? 0 : size;
        }
        found.push_back(std::move(file));
    }
    // A failed increment turns the iterator into the end one, so the loop stops and the error
    // surfaces here, with the entries read so far left unsorted.
    if (ec) return ec;
    std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
        const int c = CompareNoCase(a.name, b.name);
        if (c != 0) return c < 0;
        // Names that differ only in case still need a fixed order.
        return a.path.filename().native() < b.path.filename().native();
    });
    return {};
}

std::error_code FindFiles(std::u16string_view folderAndPattern, std::vector<FoundFile>& found) {
    size_t sep = std::u16string_view::npos;
    for (size_t i = 0; i < folderAndPattern.size(); ++i)
        if (IsPathSeparator(folderAndPattern[i])) sep = i;
    if (sep == std::u16string_view::npos) return FindFiles(u"", folderAndPattern, found);
    const std::u16string_view folder =
        sep == 0 ? folderAndPattern.substr(0, 1) : folderAndPattern.substr(0, sep);
    return FindFiles(folder, folderAndPattern.substr(sep + 1), found);
}

}  // namespace Zov::Platform
