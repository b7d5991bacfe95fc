// An application whose trace configuration class misnames a field: startTracing throws a
// NoSuchFieldError that names the class and the field. A program of its own: the trace natives
// keep the classes they found for the whole process, which would otherwise be the other tests'.
#include "JavaVmFixture.h"
#include "VariantClasses.h"

using namespace KvtJniTest;

namespace {

TEST(MisdeclaredTraceClass, StartTracingNamesTheFieldItMisses) {
    JNIEnv* env = Env();
    ASSERT_NE(env, nullptr) << "no Java VM";
    jobject loader = VariantLoader(env, "TraceMisnamedBaudrate");
    jclass logger = LoadClass(env, loader, "KVT.Communication.NativeTraceLogger");
    jclass config = LoadClass(env, loader, "KVT.Communication.NativeTraceLogger$TraceConfig");
    ASSERT_NE(logger, nullptr);
    ASSERT_NE(config, nullptr);
    const char* signature = "(LKVT/Communication/NativeTraceLogger$TraceConfig;)Z";
    ASSERT_TRUE(BindNative(env, logger, "startTracing", signature, "Java_KVT_Communication_NativeTraceLogger_startTracing"));

    jobject self = env->NewObject(logger, env->GetMethodID(logger, "<init>", "()V"));
    jobject settings = env->NewObject(config, env->GetMethodID(config, "<init>", "()V"));
    ASSERT_NE(self, nullptr);
    ASSERT_NE(settings, nullptr);
    const bool started =
        env->CallBooleanMethod(self, env->GetMethodID(logger, "startTracing", signature), settings) == JNI_TRUE;
    const PendingException thrown = TakeException(env);
    EXPECT_FALSE(started);
    EXPECT_EQ(thrown.className, "java.lang.NoSuchFieldError");
    EXPECT_NE(thrown.message.find("KVT.Communication.NativeTraceLogger$TraceConfig.Baudrate (int)"), std::string::npos)
        << thrown.message;
}

}  // namespace
