/*
 * Reads a numeric trace switch from the local machine registry and formats trace text to a length
 * limit. ReadTraceSwitch opens the key, queries one value and closes it; a missing key or value
 * yields 0. FormatTraceText only wraps its va_list twin.
 */
#include "Zov/Platform/TraceSwitch.h"

#include <algorithm>
#include <cstdio>

namespace Zov::Platform {

int CRegistryKey::Open(RegistryRoot root, std::string_view subKey) {
    Close();
    if (root != RegistryRoot::LocalMachine) return 0;
    if (key_.Open(subKey, RegistryAccess::ReadWrite) != RegistryStatus::Success) {
        key_.Close();
        return 0;
    }
    return 1;
}

int CRegistryKey::QueryDWORD(std::string_view name, uint32_t* out) const {
    if (!out) return 0;
    *out = 0;
    if (!key_.IsOpen()) return 0;
    uint32_t value = 0;
    if (key_.QueryDword(name, value) != RegistryStatus::Success) return 0;
    *out = value;
    return 1;
}

void CRegistryKey::Close() { key_.Close(); }

uint32_t ReadTraceSwitch(std::string_view subKey) {
    CRegistryKey key;
    uint32_t value = 0;
    if (key.Open(RegistryRoot::LocalMachine, subKey)) key.QueryDWORD(kTraceEnabledValue, &value);
    key.Close();
    return value;
}

std::string FormatTraceText(size_t limit, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatTraceTextV(limit, format, args);
    va_end(args);
    return text;
}

std::string FormatTraceTextV(size_t limit, const char* format, va_list args) {
    std::string text(limit + 1, '\0');
    const int length = std::vsnprintf(text.data(), text.size(), format, args);
    // vsnprintf returns the untruncated length, so it is capped: with limit 4, "hello" gives 5 but
    // the text is "hell". A negative result, a formatting error, becomes empty text.
    text.resize(length < 0 ? 0 : std::min(size_t(length), limit));
    return text;
}

}  // namespace Zov::Platform
