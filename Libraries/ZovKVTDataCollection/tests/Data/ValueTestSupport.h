#pragma once
// Helpers for the typed value tests: values of any data type, bit arrays written compactly,
// and checks of the engine error a call raises.

#include <Zov/KVTDataCollection/Data/ZovKVTDataAsciiString.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/Platform/Text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace KVTTest {

// A value of the data type; the ASCII string, which the factory refuses, made directly.
inline std::unique_ptr<CZovKVTDataValue> MakeValue(int dataType) {
    if (dataType == DATATYPE_A_ASCIISTRING) return std::make_unique<CZovKVTDataAsciiString>();
    return fn_CreateDataValue(dataType);
}

// Bits written three ways, element 0 first in each:
//   "1011 0"            each '0'/'1' one element (blanks ignored)
//   "0x3FC00000/32"     the low 32 bits of a number, least significant first
//   "bytes:41 42"       each byte's 8 bits in turn
inline KVTByteArray Bits(const std::string& written) {
    KVTByteArray bits;
    if (written.rfind("0x", 0) == 0) {
        const size_t slash = written.find('/');
        const uint64_t value = std::stoull(written.substr(2, slash - 2), nullptr, 16);
        const size_t count = std::stoul(written.substr(slash + 1));
        for (size_t i = 0; i < count; ++i) bits.push_back(uint8_t(i < 64 ? (value >> i) & 1u : 0));
    } else if (written.rfind("bytes:", 0) == 0) {
        std::string hex;
        for (char c : written.substr(6))
            if (c != ' ') hex.push_back(c);
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            const unsigned byte = unsigned(std::stoul(hex.substr(i, 2), nullptr, 16));
            for (int j = 0; j < 8; ++j) bits.push_back(uint8_t((byte >> j) & 1u));
        }
    } else {
        for (char c : written)
            if (c == '0' || c == '1') bits.push_back(uint8_t(c - '0'));
    }
    return bits;
}

inline std::string Show(const KVTByteArray& bits) {
    std::string out;
    for (size_t i = 0; i < bits.size(); ++i) {
        if (i && i % 8 == 0) out.push_back(' ');
        out.push_back(char('0' + bits[i]));
    }
    return out;
}

inline std::string Narrow(const std::u16string& text) { return Zov::Platform::Utf16ToUtf8(text); }

// A text as plain ASCII for test names (CTest names carry the parameters): letters, digits
// and a few signs as they are, every other unit as uXXXX.
inline std::string Printable(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
            c == u'-' || c == u'+' || c == u'.')
            out.push_back(char(c));
        else
            out += Zov::Platform::Format8("u%04X", unsigned(c));
    }
    return out;
}

// Runs f and expects an ODX engine error with the code and text.
template <class F>
void ExpectOdxError(F&& f, uint32_t code, const std::u16string& text) {
    try {
        f();
        ADD_FAILURE() << "no error raised, expected " << Narrow(text);
    } catch (const CZovKVTErrorODX& error) {
        EXPECT_EQ(error.fn_GetErrorCode(), code) << Narrow(text);
        EXPECT_EQ(Narrow(error.fn_GetErrorString()), Narrow(text));
    }
}

inline std::u16string Formatted(const CZovKVTDataValue& value) {
    std::u16string text;
    value.fn_FormatValue(text);
    return text;
}

}  // namespace KVTTest
