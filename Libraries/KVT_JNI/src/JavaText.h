#pragma once
// Conversions between Java strings (UTF-16) and the wide strings of the native callers.

#include <jni.h>

#include <string>
#include <string_view>

namespace Zov::KvtJni {

// The text of `text`; empty for null. Unpaired surrogates become U+FFFD.
std::wstring ToWide(JNIEnv* env, jstring text);
// UTF-16 of `text` (for the settings registry); characters beyond U+FFFF become surrogate pairs.
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

}  // namespace Zov::KvtJni
