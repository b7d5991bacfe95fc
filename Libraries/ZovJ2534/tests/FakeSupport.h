#pragma once
// What the stand-in interface libraries of the tests share: bytes as hex text for their call
// logs, the log handed to a test as one text, the standing answers that a program's
// environment gives a stand-in that its runtime loads itself, and the line by which such a
// program shows a call that came after the stand-in's own objects went.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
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

// A call into a stand-in after the objects it made on first use went: said on the standard error
// too, so that a program whose runtime loaded the stand-in shows it.
inline constexpr const char* kAfterObjectsWent = "after the stand-in's objects went";
inline void SayCalledAfterObjectsWent(const char* standIn, const char* call) {
    std::fprintf(stderr, "%s: %s %s\n", standIn, call, kAfterObjectsWent);
}

// The bytes of a hex text (pairs of digits, nothing between them).
inline std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A standing answer: what a stand-in answers a request whose data begin with `request`.
struct StandingAnswer {
    std::vector<uint8_t> request;
    std::string answer;  // in the stand-in's own notation
};

// The entries of a standing answers text: separated by '|', each "<request hex>=<answer>".
inline std::vector<StandingAnswer> StandingAnswers(const char* text) {
    std::vector<StandingAnswer> answers;
    std::stringstream entries(text ? text : "");
    for (std::string entry; std::getline(entries, entry, '|');) {
        const size_t equals = entry.find('=');
        if (equals != std::string::npos)
            answers.push_back({Bytes(entry.substr(0, equals)), entry.substr(equals + 1)});
    }
    return answers;
}

// The standing answer for a request's data (the first entry that fits), or none.
inline const std::string* StandingAnswerFor(const std::vector<StandingAnswer>& answers, const uint8_t* data,
                                            size_t size) {
    for (const StandingAnswer& a : answers)
        if (data && a.request.size() <= size && std::equal(a.request.begin(), a.request.end(), data))
            return &a.answer;
    return nullptr;
}

}  // namespace FakeSupport
