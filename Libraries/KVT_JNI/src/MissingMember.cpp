#include "MissingMember.h"

#include <Zov/Platform/ProcessExit.h>

#include <cstdio>
#include <mutex>
#include <set>

namespace Zov::KvtJni {

bool ClearPendingException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

namespace {

// The texts logged so far. Made by the first, yet Java threads may call the natives while the
// process exits: its end is registered as the library loads, so the exit hooks run before it,
// and it stays once the process's static objects go.
struct LoggedTexts {
    std::mutex lock;
    std::set<std::string> texts;
};
Zov::Platform::ProcessObject<LoggedTexts> gLogged;

}  // namespace

void LogOnce(const std::string& text) {
    LoggedTexts& logged = *gLogged;
    std::lock_guard guard(logged.lock);
    if (logged.texts.insert(text).second) std::fprintf(stderr, "KVT_JNI: %s\n", text.c_str());
}

void ThrowMissing(JNIEnv* env, const char* exceptionClass, const std::string& text) {
    ClearPendingException(env);
    LogOnce(text);
    jclass cls = env->FindClass(exceptionClass);
    if (!cls) return;  // its own exception (NoClassDefFoundError) stays pending
    env->ThrowNew(cls, text.c_str());
    env->DeleteLocalRef(cls);
}

}  // namespace Zov::KvtJni
