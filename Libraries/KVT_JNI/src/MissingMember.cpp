#include "MissingMember.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace Zov::KvtJni {

bool ClearPendingException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

void LogOnce(const std::string& text) {
    static std::mutex lock;
    static std::set<std::string> logged;
    std::lock_guard guard(lock);
    if (logged.insert(text).second) std::fprintf(stderr, "KVT_JNI: %s\n", text.c_str());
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
