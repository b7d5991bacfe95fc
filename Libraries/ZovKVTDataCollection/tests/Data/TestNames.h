#pragma once
// Child names for the name-map tests: short ones and, every longEvery-th, one past the string's
// inline room; many of them alike.

#include <cstdint>
#include <string>

namespace KVTTest {

inline std::u16string NameOf(uint32_t n, uint32_t longEvery) {
    std::u16string name = n % longEvery ? u"P" : u"Parameter_with_a_long_name_";
    for (uint32_t v = n;; v /= 10) {
        name.push_back(char16_t(u'0' + v % 10));
        if (v < 10) break;
    }
    return name;
}

}  // namespace KVTTest
