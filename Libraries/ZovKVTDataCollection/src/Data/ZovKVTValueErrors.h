#pragma once
// The errors the typed values raise: bad texts and values that do not fit are invalid
// configuration parameters; encodings a value class cannot code are unsupported data types.

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <string>

namespace ZovKVTData {

[[noreturn]] inline void ThrowInvalidValue(const std::u16string& text) {
    throw CZovKVTErrorODX(KVT_DC_ODX_INVALID_CONFIG_PARAM, text);
}
[[noreturn]] inline void ThrowValueLength() { ThrowInvalidValue(u"Value Length"); }
[[noreturn]] inline void ThrowUnsupportedEncoding(const std::u16string& text) {
    throw CZovKVTErrorODX(DATA_DATA_TYP_NOT_SUPPORTED, text);
}

}  // namespace ZovKVTData
