#pragma once
// What the stand-in interface libraries of the tests share: bytes as hex text for their call
// logs, and the log handed to a test as one text.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace FakeSupport {

inline std::string Hex(const void* bytes, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", static_cast<const uint8_t*>(bytes)[i]);
        out += b;
    }
    return out;
}

// The lines as one text copied into `out` (cut to `capacity`, always terminated); the whole
// text's length, so a caller can tell whether it got everything.
inline size_t CopyLog(const std::vector<std::string>& lines, char* out, size_t capacity, bool* complete = nullptr) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (out && capacity) {
        const size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(out, text.data(), n);
        out[n] = 0;
        if (complete) *complete = n == text.size();
    }
    return text.size();
}

}  // namespace FakeSupport
