#pragma once
// Reading back lines of the runtime's error log: "[yyyy-MM-dd hh:mm:ss] text\r\n".

#include "Support/TempFolder.h"

#include <cctype>
#include <string>

namespace KVTTest {

constexpr size_t kStampLength = 22;  // "[yyyy-MM-dd hh:mm:ss] "

// True when the line starts with a well-formed stamp.
inline bool HasStamp(const std::string& line) {
    static const char kPattern[] = "[dddd-dd-dd dd:dd:dd] ";
    if (line.size() < kStampLength) return false;
    for (size_t i = 0; i < kStampLength; ++i) {
        char p = kPattern[i];
        char c = line[i];
        if (p == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != p) return false;
    }
    return true;
}

inline std::string StampOf(const std::string& line) { return line.substr(0, kStampLength); }
inline std::string TextOf(const std::string& line) {
    return line.size() >= kStampLength ? line.substr(kStampLength) : std::string();
}

}  // namespace KVTTest
