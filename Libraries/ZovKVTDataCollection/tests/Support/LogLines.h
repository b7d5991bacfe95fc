#pragma once
// Reading back lines of the runtime's error log: "[yyyy-MM-dd hh:mm:ss] text\r\n".

#include "Zov/TestSupport/TempFolder.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace KVTTest {

// The lines of a log file, each without its "\r\n".
inline std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    const std::string all = Zov::TestSupport::ReadFile(file);
    size_t start = 0;
    for (size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(all.substr(start, end - start));
    if (start < all.size()) lines.push_back(all.substr(start));  // an unterminated tail
    return lines;
}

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
