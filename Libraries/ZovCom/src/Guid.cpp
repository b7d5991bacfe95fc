/*
 * Converts GUIDs to and from text, with parsing left to Detail::ParseGuid and both formatters
 * sharing one upper-case, braced layout.
 */
#include <Zov/Com/ComTypes.h>

#include <cstdio>

namespace Zov::Com {

std::optional<GUID> ParseGuid(std::u16string_view text) { return Detail::ParseGuid(text); }
std::optional<GUID> ParseGuid(std::string_view text) { return Detail::ParseGuid(text); }

std::string FormatGuid8(const GUID& id) {
    // The text takes 38 characters plus the terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(id.Data1),
                  unsigned(id.Data2), unsigned(id.Data3), id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
                  id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return buf;
}

std::u16string FormatGuid(const GUID& id) {
    const std::string narrow = FormatGuid8(id);
    // The text is pure ASCII, so widening it char by char is exact.
    return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace Zov::Com
