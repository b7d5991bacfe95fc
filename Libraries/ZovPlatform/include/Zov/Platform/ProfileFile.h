#pragma once
// Settings (INI) files with the semantics of the original platform's private-profile functions:
//
// - "[section]" lines open a section; "key=value" lines inside it hold values; a line whose
//   first non-blank character is ';' is a comment. Names are trimmed of blanks and compare
//   without regard to ASCII case. The first matching section, and in it the first matching
//   key, counts.
// - A value is trimmed of blanks; one pair of matching quotes ('"' or '\'') around it is removed.
// - Reading never fails: a missing file, section or key gives the default (trailing blanks of
//   the default removed, as the original platform does).
// - Writing creates the file, then the section (at the end), then the key (after the last
//   line of its section); an existing key's line is replaced, every other line stays as it was.
//   No value (std::nullopt) deletes the key; no key deletes the whole section. Each write
//   replaces the file atomically; writes within one process are serialised, so threads never
//   lose each other's keys (between processes the last writer of a file wins, as before).
// - Files are read as UTF-16LE when they start with its byte-order mark, else as UTF-8 (a
//   UTF-8 mark is skipped), else as Latin-1; a write keeps the file's encoding, mark and line
//   ends. New files are UTF-8 with "\n" line ends.
//
// Unlike the original platform, a write whose section, key or value would break the file's
// structure (a line end anywhere, ']' in a section, '=' in a key, a leading ';' or '[' in a key)
// is refused with std::errc::invalid_argument instead of corrupting the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace Zov::Platform {

std::u16string ReadProfileString(const std::filesystem::path& file, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view defaultValue);

// The value as a number: leading blanks, an optional sign, then decimal digits or "0x" and hex
// digits, as far as they go ("12ab" -> 12); the result wraps to 32 bits like the original.
// A missing key, or a value that does not start with a number, gives the default.
int32_t ReadProfileInt(const std::filesystem::path& file, std::u16string_view section,
                       std::u16string_view key, int32_t defaultValue);

// Writes, or with `value` std::nullopt deletes, one key; with `key` std::nullopt deletes the
// section. A missing folder is an error; deleting what does not exist succeeds.
std::error_code WriteProfileString(const std::filesystem::path& file, std::u16string_view section,
                                   std::optional<std::u16string_view> key,
                                   std::optional<std::u16string_view> value);

}  // namespace Zov::Platform
