#pragma once
// A size read from the environment: decimal bytes within a range, else the default.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Zov::KVT::CommLayer::Detail {

inline size_t SizeSetting(const char* variable, size_t least, size_t most, size_t fallback) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return fallback;
    uint64_t value = 0;
    const char* end = text + std::strlen(text);
    auto [at, error] = std::from_chars(text, end, value);
    if (error != std::errc() || at != end || value < least || value > most) return fallback;
    return size_t(value);
}

}  // namespace Zov::KVT::CommLayer::Detail
