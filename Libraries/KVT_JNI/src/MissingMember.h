#pragma once
// Classes and members that the natives look up by name in the Java application: one that is
// missing or declared otherwise is named to the caller.

#include <jni.h>

#include <string>

namespace Zov::KvtJni {

// Clears the Java exception a failed lookup leaves pending; true when there was one.
bool ClearPendingException(JNIEnv* env);

// Writes `text` to standard error, each text once (a native called in a loop does not flood it).
void LogOnce(const std::string& text);

// Raises a Java exception of `exceptionClass` (for example "java/lang/NoSuchFieldError") whose
// message is `text`, in place of any pending one (a failed lookup's own exception names the member
// alone, without its class), and logs the text once for callers that drop the exception.
void ThrowMissing(JNIEnv* env, const char* exceptionClass, const std::string& text);

}  // namespace Zov::KvtJni
