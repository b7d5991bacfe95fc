/*
 * Reads and edits text files made of [section] headers and key=value lines. Load turns the whole
 * file into UTF-16 lines and notes its encoding, line-end style and whether the last line is
 * ended; Store puts the lines back in that same form, so an edit leaves the rest of the text as it
 * was found wherever possible. The read functions load the file afresh on each call through
 * FindValue and fall back to the caller's default. WriteProfileString checks its arguments first,
 * then holds one process-wide lock from Load to Store.
 */
#include "Zov/Platform/ProfileFile.h"

#include <mutex>
#include <vector>

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Files.h"
#include "Zov/Platform/Text.h"

namespace Zov::Platform {
namespace {

// A file that starts with the UTF-8 mark keeps it also when the rest is no valid UTF-8 and
// reads as Latin-1: a write that dropped it would change how the next read takes the file.
enum class Encoding { Utf8, Utf8WithMark, Latin1, Latin1WithMark, Utf16LE };

// The defaults are what a missing file gets when it is first written: UTF-8 without a mark, plain
// \n, and a line end after the last line.
struct ProfileText {
    std::vector<std::u16string> lines;
    Encoding encoding = Encoding::Utf8;
    bool crlf = false;
    bool endsWithLineEnd = true;
};

bool IsProfileBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Returns a view into the same text, so the text must outlive it. A carriage return counts as
// blank because Load takes off just one before \n, and none from a last line that has no \n.
std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && (IsProfileBlank(s.front()) || s.front() == u'\r')) s.remove_prefix(1);
    while (!s.empty() && (IsProfileBlank(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
    return s;
}

// The order of the tests matters: the UTF-16 mark is looked for first, then the UTF-8 mark, and
// text that is not valid UTF-8 falls back to Latin-1, so decoding itself has no failure to report.
// The choice is passed out through `encoding` for Encode to use later.
std::u16string Decode(const std::vector<uint8_t>& bytes, Encoding& encoding) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        encoding = Encoding::Utf16LE;
        ByteReader reader(bytes.data() + 2, bytes.size() - 2);
        return reader.Utf16LE(reader.Remaining() / 2);
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    encoding = Encoding::Utf8;
    // The mark must not stay in the text: in front of a first line "[A]" it would keep SectionName
    // from seeing the bracket. Encode puts it back.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
        encoding = Encoding::Utf8WithMark;
    }
    std::u16string wide;
    if (TryUtf8ToUtf16(text, wide)) return wide;
    encoding = encoding == Encoding::Utf8WithMark ? Encoding::Latin1WithMark : Encoding::Latin1;
    return Widen(text);
}

std::string Encode(std::u16string_view text, Encoding encoding) {
    switch (encoding) {
        case Encoding::Utf16LE: {
            ByteWriter writer;
            writer.U8(0xFF);
            writer.U8(0xFE);
            writer.Utf16LE(text);
            return std::string(writer.Data().begin(), writer.Data().end());
        }
        case Encoding::Latin1:
            return Narrow(text);
        case Encoding::Latin1WithMark:
            return "\xEF\xBB\xBF" + Narrow(text);
        case Encoding::Utf8WithMark:
            return "\xEF\xBB\xBF" + Utf16ToUtf8(text);
        case Encoding::Utf8:
            break;
    }
    return Utf16ToUtf8(text);
}

// A missing file reads as empty; other read failures are reported.
std::error_code Load(const std::filesystem::path& file, ProfileText& profile) {
    std::vector<uint8_t> bytes;
    if (auto ec = ReadWholeFile(file, bytes)) {
        if (ec == std::errc::no_such_file_or_directory) return {};
        return ec;
    }
    const std::u16string text = Decode(bytes, profile.encoding);
    // One \r\n anywhere makes the whole file count as \r\n: "a\r\nb\n" is stored again as
    // "a\r\nb\r\n".
    profile.crlf = text.find(u"\r\n") != std::u16string::npos;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        // Text after the last \n is a line of its own: "a\nb" gives two lines and endsWithLineEnd
        // false, while "a\n" gives one line, since the loop stops when start reaches the size.
        if (end == std::u16string::npos) {
            profile.lines.push_back(text.substr(start));
            profile.endsWithLineEnd = false;
            break;
        }
        size_t lineEnd = end;
        // The test against start matters when the text begins with \n: there is no character
        // before it to look at.
        if (lineEnd > start && text[lineEnd - 1] == u'\r') --lineEnd;
        profile.lines.push_back(text.substr(start, lineEnd - start));
        start = end + 1;
    }
    return {};
}

// Inverse of Load: line ends go between lines, and after the last one just when endsWithLineEnd is
// set. The file is replaced as a whole, so `profile` must hold all of its lines.
std::error_code Store(const std::filesystem::path& file, const ProfileText& profile) {
    std::u16string text;
    const std::u16string_view lineEnd = profile.crlf ? u"\r\n" : u"\n";
    for (size_t i = 0; i < profile.lines.size(); ++i) {
        text += profile.lines[i];
        if (i + 1 < profile.lines.size() || profile.endsWithLineEnd) text += lineEnd;
    }
    return WriteFileAtomically(file, Encode(text, profile.encoding));
}

// The name of a section header line, or nothing when the line is no header.
std::optional<std::u16string_view> SectionName(std::u16string_view line) {
    // "[ Video ] ; note" and the unclosed "[Video" both give "Video". "[]" gives an empty name,
    // which is still a header and so ends the section before it.
    line = Trim(line);
    if (line.empty() || line.front() != u'[') return std::nullopt;
    line.remove_prefix(1);
    const size_t close = line.find(u']');
    return Trim(close == std::u16string_view::npos ? line : line.substr(0, close));
}

bool IsComment(std::u16string_view line) {
    line = Trim(line);
    return !line.empty() && line.front() == u';';
}

// Key and raw value of an entry line; a line without '=' is a key without value.
std::pair<std::u16string_view, std::u16string_view> SplitEntry(std::u16string_view line) {
    // The first '=' splits the line: "a=b=c" has key "a" and value "b=c". The value is left
    // untrimmed here; FindValue trims it.
    const size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos) return {Trim(line), {}};
    return {Trim(line.substr(0, eq)), line.substr(eq + 1)};
}

struct SectionRange {
    size_t header;  // index of the header line
    size_t end;     // one past the section's last line
};

// The first header with the name wins, whatever its case; a later section of the same name is not
// looked at. The indexes hold until lines are inserted or erased.
std::optional<SectionRange> FindSection(const ProfileText& profile, std::u16string_view section) {
    const std::u16string_view wanted = Trim(section);
    for (size_t i = 0; i < profile.lines.size(); ++i) {
        const auto name = SectionName(profile.lines[i]);
        if (!name || !EqualsNoCase(*name, wanted)) continue;
        size_t end = i + 1;
        while (end < profile.lines.size() && !SectionName(profile.lines[end])) ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

// Gives the index of the first entry with the key, so of duplicates the upper one is read,
// replaced or deleted. Blank lines are passed over because SplitEntry gives them an empty key,
// which an empty wanted key would match.
std::optional<size_t> FindKey(const ProfileText& profile, const SectionRange& range,
                              std::u16string_view key) {
    const std::u16string_view wanted = Trim(key);
    for (size_t i = range.header + 1; i < range.end; ++i) {
        const std::u16string_view line = profile.lines[i];
        if (IsComment(line) || Trim(line).empty()) continue;
        if (EqualsNoCase(SplitEntry(line).first, wanted)) return i;
    }
    return std::nullopt;
}

// A file that can't be read, a missing section and a missing key all give nothing. A key that is
// there without a value ("key=" or just "key") gives an empty string instead, so the default is
// not used for it.
std::optional<std::u16string> FindValue(const std::filesystem::path& file, std::u16string_view section,
                                        std::u16string_view key) {
    ProfileText profile;
    if (Load(file, profile)) return std::nullopt;
    const auto range = FindSection(profile, section);
    if (!range) return std::nullopt;
    const auto line = FindKey(profile, *range, key);
    if (!line) return std::nullopt;
    std::u16string_view value = Trim(SplitEntry(profile.lines[*line]).second);
    // One pair of equal quotes is dropped after trimming, which lets a value keep blanks at its
    // ends: `" a "` gives " a ". The size test keeps a lone quote from serving as both ends, and a
    // mixed pair stays as it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::u16string(value);
}

// Used to refuse text that would become more than one line when the file is loaded again.
bool HasLineEnd(std::u16string_view s) {
    return s.find(u'\n') != std::u16string_view::npos || s.find(u'\r') != std::u16string_view::npos;
}

}  // namespace

// The default loses its trailing spaces (not tabs); a value found in the file is returned as
// FindValue gives it, even when empty.
std::u16string ReadProfileString(const std::filesystem::path& file, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view defaultValue) {
    if (auto value = FindValue(file, section, key)) return *value;
    while (!defaultValue.empty() && defaultValue.back() == u' ') defaultValue.remove_suffix(1);
    return std::u16string(defaultValue);
}

// Reads as much of a number as the value starts with: "-12abc" gives -12, "0x1F" gives 31. Blanks
// are skipped here again because those inside quotes survive FindValue.
int32_t ReadProfileInt(const std::filesystem::path& file, std::u16string_view section,
                       std::u16string_view key, int32_t defaultValue) {
    const auto value = FindValue(file, section, key);
    if (!value) return defaultValue;
    std::u16string_view s = *value;
    while (!s.empty() && (IsProfileBlank(s.front()) || s.front() == u'\r' || s.front() == u'\n')) s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s.remove_prefix(1);
    }
    uint32_t base = 10;
    auto isHexDigit = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    // The prefix counts only with a hex digit behind it. "0xg" therefore stays decimal and gives
    // 0, from the digit before the x.
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X') && isHexDigit(s[2])) {
        base = 16;
        s.remove_prefix(2);
    }
    uint32_t result = 0;
    size_t digits = 0;
    for (char16_t c : s) {
        uint32_t d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            break;
        result = result * base + d;  // wraps modulo 2^32 like the original
        ++digits;
    }
    // Counting digits tells a written 0 from text such as "abc", which gives the default.
    if (digits == 0) return defaultValue;
    // Negated while unsigned, so "-2147483648" comes out right without signed overflow;
    // "4294967295" gives -1.
    return int32_t(negative ? 0u - result : result);
}

// No key deletes the whole section, a key without a value deletes that entry, and both together
// set it. Deleting what is not there succeeds and leaves the file untouched.
std::error_code WriteProfileString(const std::filesystem::path& file, std::u16string_view section,
                                   std::optional<std::u16string_view> key,
                                   std::optional<std::u16string_view> value) {
    const std::u16string_view sectionName = Trim(section);
    const std::u16string_view keyName = key ? Trim(*key) : std::u16string_view();
    // SectionName ends a name at the first ']', so "a]b" would read back as "a" and the section
    // would not be found again.
    if (sectionName.empty() || HasLineEnd(sectionName) || sectionName.find(u']') != std::u16string_view::npos)
        return std::make_error_code(std::errc::invalid_argument);
    // Each refused form would read back as something else: '=' would cut the key short, a leading
    // ';' makes a comment and a leading '[' a header. Testing for empty first makes front() valid.
    if (key && (keyName.empty() || HasLineEnd(keyName) || keyName.find(u'=') != std::u16string_view::npos ||
                keyName.front() == u';' || keyName.front() == u'['))
        return std::make_error_code(std::errc::invalid_argument);
    if (value && HasLineEnd(*value)) return std::make_error_code(std::errc::invalid_argument);

    // Writes read, change and replace the whole file: one at a time in this process, so that
    // two threads editing one file do not lose each other's change.
    static std::mutex writeLock;
    std::lock_guard guard(writeLock);
    ProfileText profile;
    // A file that exists but can't be read ends the write here; going on would replace it with
    // just the new entry.
    if (auto ec = Load(file, profile)) return ec;
    const auto range = FindSection(profile, sectionName);
    auto& lines = profile.lines;

    if (!key) {
        if (!range) return {};
        // Takes everything from the header up to the next header, so comments and blank lines in
        // between go too.
        lines.erase(lines.begin() + long(range->header), lines.begin() + long(range->end));
        return Store(file, profile);
    }
    const auto foundKey = range ? FindKey(profile, *range, keyName) : std::nullopt;
    const bool hasKey = foundKey.has_value();
    const size_t keyLine = foundKey.value_or(0);
    if (!value) {
        if (!hasKey) return {};
        lines.erase(lines.begin() + long(keyLine));
        return Store(file, profile);
    }

    std::u16string entry(keyName);
    entry += u'=';
    entry += *value;
    if (hasKey) {
        // Keep the key's spelling as the file has it.
        std::u16string& line = lines[keyLine];
        // The key is copied first because SplitEntry returns views into `line`, which is
        // overwritten below. Blanks before the key are not kept.
        std::u16string replaced(SplitEntry(line).first);
        replaced += u'=';
        replaced += *value;
        line = std::move(replaced);
    } else if (range) {
        // The new entry goes above the blank lines that set this section off from the next. With
        // "[A]", "x=1", "", "[B]" the range ends at 3 and the entry goes in at 2; the walk back
        // stops just below the header.
        size_t insertAt = range->end;
        while (insertAt > range->header + 1 && Trim(lines[insertAt - 1]).empty()) --insertAt;
        lines.insert(lines.begin() + long(insertAt), entry);
    } else {
        // A new section is set off by one blank line, unless the file is empty or already ends in
        // a blank one.
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back(u"[" + std::u16string(sectionName) + u"]");
        lines.push_back(entry);
    }
    profile.endsWithLineEnd = true;
    return Store(file, profile);
}

}  // namespace Zov::Platform
