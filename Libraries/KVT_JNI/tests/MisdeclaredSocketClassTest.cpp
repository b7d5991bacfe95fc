// An application whose socket class differs from what the memory-socket natives read: each
// variant class is loaded by a class loader of its own (its name is the real one's), the natives
// are bound to it, and a missing or mistyped member comes back as a Java exception that names it.
#include "JavaVmFixture.h"
#include "VariantClasses.h"

#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>

#include <string>

using namespace KvtJniTest;

namespace {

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
        jclass cls = LoadClass(env, VariantLoader(env, c.variant), "KVT.Communication.JKVTJNISocket");
        ASSERT_NE(cls, nullptr);
        ASSERT_TRUE(BindNative(env, cls, "jniCreate", "(J)Z", "Java_KVT_Communication_JKVTJNISocket_jniCreate"));
        ASSERT_TRUE(BindNative(env, cls, "jniClose", "()V", "Java_KVT_Communication_JKVTJNISocket_jniClose"));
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
