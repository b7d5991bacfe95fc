/*
 * Loads Java classes from a jar through a loader of their own and binds their native methods by
 * hand. The loader from VariantLoader goes to LoadClass and the class from there to BindNative;
 * both accept null, so a failure early in the chain comes out as false at its end. TakeException
 * turns what a call threw into plain strings.
 */
#include "VariantClasses.h"

#include <dlfcn.h>

namespace KvtJniTest {
namespace {

// Every step checks for an exception before the next call, as JNI requires (-Xcheck:jni).
bool Failed(JNIEnv* env) {
    // Clearing matters as much as the answer: the caller gives up with null or false, and the VM
    // is ready for further JNI calls.
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

std::string Utf(JNIEnv* env, jstring text) {
    // getMessage returns null for an exception made without a message, which becomes an empty
    // string here.
    if (!text) return {};
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string out = chars ? chars : "";
    env->ReleaseStringUTFChars(text, chars);
    return out;
}

}  // namespace

jobject VariantLoader(JNIEnv* env, const std::string& variant) {
    // Variant "A" gives a URL ending in "/KVT_JNIVariantA.jar". URLClassLoader takes a URL that
    // does not end in a slash for a jar, not a folder.
    const std::string url = "file:" KVT_JNI_VARIANT_DIR "/KVT_JNIVariant" + variant + ".jar";
    jclass urlClass = env->FindClass("java/net/URL");
    if (Failed(env)) return nullptr;
    jobject jarUrl = env->NewObject(urlClass, env->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V"),
                                    env->NewStringUTF(url.c_str()));
    if (Failed(env)) return nullptr;
    jobjectArray urls = env->NewObjectArray(1, urlClass, jarUrl);
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    if (Failed(env)) return nullptr;
    // A loader asks its parent first, so a parent that knew the real classes would hand those out
    // instead of the jar's.
    jobject platform = env->CallStaticObjectMethod(
        loaderClass, env->GetStaticMethodID(loaderClass, "getPlatformClassLoader", "()Ljava/lang/ClassLoader;"));
    if (Failed(env)) return nullptr;
    jclass urlLoaderClass = env->FindClass("java/net/URLClassLoader");
    if (Failed(env)) return nullptr;
    jobject loader = env->NewObject(
        urlLoaderClass, env->GetMethodID(urlLoaderClass, "<init>", "([Ljava/net/URL;Ljava/lang/ClassLoader;)V"), urls,
        platform);
    return Failed(env) ? nullptr : loader;
}

jclass LoadClass(JNIEnv* env, jobject loader, const char* className) {
    if (!loader) return nullptr;
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    if (Failed(env)) return nullptr;
    // loadClass wants dots in the name where FindClass wants slashes, and it does not run static
    // initialisers.
    auto cls = static_cast<jclass>(env->CallObjectMethod(
        loader, env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"),
        env->NewStringUTF(className)));
    return Failed(env) ? nullptr : cls;
}

bool BindNative(JNIEnv* env, jclass cls, const char* name, const char* signature, const char* symbol) {
    // The library the VM loads (or will load) from the same file: one copy in the process.
    static void* library = ::dlopen(KVT_JNI_LIBRARY_DIR "/libKVT_JNI.so", RTLD_NOW);
    // The dlopen result is kept for the whole process, a failure too: after one, each later call
    // returns false.
    void* function = library ? ::dlsym(library, symbol) : nullptr;
    if (!cls || !function) return false;
    JNINativeMethod native{const_cast<char*>(name), const_cast<char*>(signature), function};
    return env->RegisterNatives(cls, &native, 1) == JNI_OK && !Failed(env);
}

PendingException TakeException(JNIEnv* env) {
    PendingException taken;
    jthrowable thrown = env->ExceptionOccurred();
    if (!thrown) return taken;
    // Method lookups and calls are not allowed while an exception is pending; the local reference
    // keeps the object usable after the clear.
    env->ExceptionClear();
    jclass throwable = env->FindClass("java/lang/Throwable");
    jclass classClass = env->FindClass("java/lang/Class");
    jclass cls = env->GetObjectClass(thrown);
    auto name = static_cast<jstring>(
        env->CallObjectMethod(cls, env->GetMethodID(classClass, "getName", "()Ljava/lang/String;")));
    if (Failed(env)) return taken;
    taken.className = Utf(env, name);
    // The class name is stored by now, so a getMessage that throws costs only the message.
    auto message = static_cast<jstring>(
        env->CallObjectMethod(thrown, env->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;")));
    if (Failed(env)) return taken;
    taken.message = Utf(env, message);
    return taken;
}

}  // namespace KvtJniTest
