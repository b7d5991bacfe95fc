#pragma once
// Java strings (UTF-16) as the wide strings of the native callers; the conversions themselves
// are the platform's (Zov/Platform/Text.h).

#include <jni.h>

#include <string>

namespace Zov::KvtJni {

// The text of `text`; empty for null. Unpaired surrogates become U+FFFD.
std::wstring ToWide(JNIEnv* env, jstring text);

}  // namespace Zov::KvtJni
