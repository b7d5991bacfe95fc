/*
 * Starts a Java VM inside the test process and wraps JNI calls that tests repeat. Env makes the
 * single creation attempt and returns the calling thread's environment, which the other helpers
 * take. New and Method go through ExpectNoException first, so an exception left by an earlier call
 * is reported and cleared before their own lookups.
 */
#include "JavaVmFixture.h"

#include <mutex>
#include <string>

namespace KvtJniTest {

JNIEnv* Env() {
    static JavaVM* vm = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string classPath = std::string("-Djava.class.path=") + KVT_JNI_TEST_JAR;
        std::string libraryPath = std::string("-Djava.library.path=") + KVT_JNI_LIBRARY_DIR;
        std::string check = "-Xcheck:jni";
        // The test process never destroys its VM, so the VM's performance data file in the
        // temporary folder would outlive the test.
        std::string noPerfData = "-XX:-UsePerfData";
        // The options merely point into the four strings above, which must therefore live until
        // JNI_CreateJavaVM returns.
        JavaVMOption options[4] = {};
        options[0].optionString = classPath.data();
        options[1].optionString = libraryPath.data();
        options[2].optionString = check.data();
        options[3].optionString = noPerfData.data();
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_6;
        args.nOptions = 4;
        args.options = options;
        args.ignoreUnrecognized = JNI_FALSE;
        JNIEnv* env = nullptr;
        // A failed creation still uses up the once flag, so later calls return null without
        // retrying.
        if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) vm = nullptr;
    });
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    // A thread not attached to the VM gets null here; Env doesn't attach it.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return nullptr;
    return env;
}

jobject New(JNIEnv* env, const char* className) {
    ExpectNoException(env);
    jclass cls = env->FindClass(className);
    // The Java exception from a failed lookup stays pending for the caller.
    if (!cls) return nullptr;
    jmethodID init = env->GetMethodID(cls, "<init>", "()V");
    if (!init) return nullptr;
    jobject object = env->NewObject(cls, init);
    env->DeleteLocalRef(cls);
    return object;
}

jmethodID Method(JNIEnv* env, jobject object, const char* name, const char* signature) {
    ExpectNoException(env);
    jclass cls = env->GetObjectClass(object);
    jmethodID id = env->GetMethodID(cls, name, signature);
    env->DeleteLocalRef(cls);
    return id;
}

void ExpectNoException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return;
    env->ExceptionDescribe();
    env->ExceptionClear();
    ADD_FAILURE() << "Java exception (described on stderr)";
}

}  // namespace KvtJniTest
