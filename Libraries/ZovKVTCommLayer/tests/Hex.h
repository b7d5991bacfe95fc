/*
 * Turns hex text into byte vectors and joins them, so tests can spell out wire data field by
 * field.
 */
#pragma once
// Byte vectors written as hex text; blanks separate fields for readability.

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

inline std::vector<uint8_t> Hex(std::string_view text) {
    std::vector<uint8_t> out;
    // Holds the first digit of a pair, or -1 between pairs. Blanks don't reset it, so "4 8" gives
    // the single byte 0x48.
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (v < 0 || v > 15) throw std::invalid_argument("not a hex digit");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
