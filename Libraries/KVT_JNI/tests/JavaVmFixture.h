#pragma once
// One Java VM per test process, with the fixture classes on its class path and this build's
// libraries on its library path, and small helpers for calling Java from the tests.

#include <jni.h>

#include <gtest/gtest.h>

#include <string>

namespace KvtJniTest {

// The environment of the calling (main) thread; the VM is created on first use.
JNIEnv* Env();

// A new object of `className` made with its no-argument constructor (a local reference).
jobject New(JNIEnv* env, const char* className);
jmethodID Method(JNIEnv* env, jobject object, const char* name, const char* signature);
// Fails the test with the Java exception's text when one is pending.
void ExpectNoException(JNIEnv* env);

}  // namespace KvtJniTest
