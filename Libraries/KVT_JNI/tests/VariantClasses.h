#pragma once
// Application classes declared otherwise than the natives expect, for the tests: each variant jar
// holds classes of the real names and is read by a class loader of its own whose parent is the
// platform loader (the real classes stay out of sight); the natives are bound to the variant
// classes by hand, since the VM binds a library's natives only within the loader that loaded it.

#include <jni.h>

#include <string>

namespace KvtJniTest {

// A class loader reading the jar KVT_JNIVariant<variant>.jar; null (exception cleared) on failure.
jobject VariantLoader(JNIEnv* env, const std::string& variant);
// The class of dotted name `className` from `loader`; null (exception cleared) on failure.
jclass LoadClass(JNIEnv* env, jobject loader, const char* className);
// Binds native method `name` of `cls` to the function libKVT_JNI.so exports as `symbol`.
bool BindNative(JNIEnv* env, jclass cls, const char* name, const char* signature, const char* symbol);

struct PendingException {
    std::string className;  // empty when none was pending
    std::string message;
};
// Takes the pending exception, if any: its class's name and its message.
PendingException TakeException(JNIEnv* env);

}  // namespace KvtJniTest
