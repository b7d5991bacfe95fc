// An application whose socket class differs from what the memory-socket natives read: each
// variant class is loaded by a class loader of its own (its name is the real one's), the natives
// are bound to it, and a missing or mistyped member comes back as a Java exception that names it.
#include "JavaVmFixture.h"

#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>

#include <dlfcn.h>

#include <string>

using namespace KvtJniTest;

namespace {

struct PendingException {
    std::string className;  // empty when none was pending
    std::string message;
};

std::string Utf(JNIEnv* env, jstring text) {
    if (!text) return {};
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string out = chars ? chars : "";
    env->ReleaseStringUTFChars(text, chars);
    return out;
}

// Takes the pending exception, if any: its class's name and its message.
PendingException TakeException(JNIEnv* env) {
    PendingException taken;
    jthrowable thrown = env->ExceptionOccurred();
    if (!thrown) return taken;
    env->ExceptionClear();
    jclass throwable = env->FindClass("java/lang/Throwable");
    jclass classClass = env->FindClass("java/lang/Class");
    jclass cls = env->GetObjectClass(thrown);
    auto name = static_cast<jstring>(
        env->CallObjectMethod(cls, env->GetMethodID(classClass, "getName", "()Ljava/lang/String;")));
    if (env->ExceptionCheck()) return taken;
    taken.className = Utf(env, name);
    auto message = static_cast<jstring>(
        env->CallObjectMethod(thrown, env->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;")));
    if (env->ExceptionCheck()) return taken;
    taken.message = Utf(env, message);
    return taken;
}

// KVT.Communication.JKVTJNISocket from the variant's jar, through a loader whose parent is the
// platform loader (so the application's own class of that name stays out of sight).
jclass LoadVariant(JNIEnv* env, const std::string& variant) {
    // Every step checks for an exception before the next call, as JNI requires (-Xcheck:jni).
    const auto failed = [env] { return env->ExceptionCheck() == JNI_TRUE; };
    const std::string url = "file:" KVT_JNI_VARIANT_DIR "/KVT_JNIVariant" + variant + ".jar";
    jclass urlClass = env->FindClass("java/net/URL");
    if (failed()) return nullptr;
    jobject jarUrl = env->NewObject(urlClass, env->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V"),
                                    env->NewStringUTF(url.c_str()));
    if (failed()) return nullptr;
    jobjectArray urls = env->NewObjectArray(1, urlClass, jarUrl);
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    if (failed()) return nullptr;
    jobject platform = env->CallStaticObjectMethod(
        loaderClass, env->GetStaticMethodID(loaderClass, "getPlatformClassLoader", "()Ljava/lang/ClassLoader;"));
    if (failed()) return nullptr;
    jclass urlLoaderClass = env->FindClass("java/net/URLClassLoader");
    if (failed()) return nullptr;
    jobject loader = env->NewObject(
        urlLoaderClass, env->GetMethodID(urlLoaderClass, "<init>", "([Ljava/net/URL;Ljava/lang/ClassLoader;)V"), urls,
        platform);
    if (failed()) return nullptr;
    auto cls = static_cast<jclass>(env->CallObjectMethod(
        loader, env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"),
        env->NewStringUTF("KVT.Communication.JKVTJNISocket")));
    if (failed() || !cls) return nullptr;
    // The natives as the library exports them (the VM binds them by name only within the loader
    // that loaded the library).
    void* library = ::dlopen(KVT_JNI_LIBRARY_DIR "/libKVT_JNI.so", RTLD_NOW);
    if (!library) return nullptr;
    JNINativeMethod natives[] = {
        {const_cast<char*>("jniCreate"), const_cast<char*>("(J)Z"),
         ::dlsym(library, "Java_KVT_Communication_JKVTJNISocket_jniCreate")},
        {const_cast<char*>("jniClose"), const_cast<char*>("()V"),
         ::dlsym(library, "Java_KVT_Communication_JKVTJNISocket_jniClose")},
    };
    if (!natives[0].fnPtr || !natives[1].fnPtr || env->RegisterNatives(cls, natives, 2) != JNI_OK || failed())
        return nullptr;
    return cls;
}

TEST(MisdeclaredSocketClass, NativesNameTheMemberTheyMiss) {
    JNIEnv* env = Env();
    ASSERT_NE(env, nullptr) << "no Java VM";
    struct Case {
        const char* variant;
        bool connects;
        const char* exceptionClass;  // "" for none
        const char* named;           // in the exception's message
    };
    const std::string noField = "KVT.Communication.JKVTJNISocket.m_lObjectID: no field \"long m_lObjectID\"";
    for (const Case& c : {Case{"MisnamedId", false, "java.lang.NoSuchFieldError", noField.c_str()},
                          Case{"IntId", false, "java.lang.NoSuchFieldError", noField.c_str()},
                          // The customer code is optional: the runtime starts without one.
                          Case{"NoGlobalMemory", true, "", ""}}) {
        SCOPED_TRACE(c.variant);
        ASSERT_EQ(env->PushLocalFrame(64), JNI_OK);
        jclass cls = LoadVariant(env, c.variant);
        ExpectNoException(env);
        ASSERT_NE(cls, nullptr);
        jobject socket = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
        ASSERT_NE(socket, nullptr);
        const bool connected =
            env->CallBooleanMethod(socket, env->GetMethodID(cls, "jniCreate", "(J)Z"), jlong(40000)) == JNI_TRUE;
        const PendingException thrown = TakeException(env);
        EXPECT_EQ(connected, c.connects);
        EXPECT_EQ(thrown.className, c.exceptionClass);
        EXPECT_NE(thrown.message.find(c.named), std::string::npos) << thrown.message;

        env->CallVoidMethod(socket, env->GetMethodID(cls, "jniClose", "()V"));
        EXPECT_EQ(TakeException(env).className, c.exceptionClass) << "jniClose names the member as well";
        // Nothing is left running: a refused create never started the runtime, a closed socket stopped it.
        EXPECT_EQ(fn_ZovKVTClient_Stop(), ZOV_KVTCLIENT_ALREADY_STARTED);
        env->PopLocalFrame(nullptr);
    }
}

}  // namespace
