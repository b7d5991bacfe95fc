// The CAN trace natives: Java logger objects trace a virtual CAN net through raw CAN channels
// of the pass-through library while another node of the bus sends.
#include "JavaVmFixture.h"

#include <Zov/CanDrv/ZovCanDrv.h>
#include <Zov/J2534/ZovCanDrvApi.h>
#include <Zov/Platform/SharedMemory.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KvtJniTest;

namespace {

constexpr jint kNet = 3;

struct Frame {
    jlong time, delay;
    jint identifier;
    jbyte dlc;
    std::vector<jbyte> data;
};

class TraceNatives : public ::testing::Test {
protected:
    void SetUp() override {
        domain = "kvtjnitest" + std::to_string(getpid());
        setenv("ZOV_CANDRV_DOMAIN", domain.c_str(), 1);
        unsetenv("ZOV_CANDRV_BIT_TIMING");
        env = Env();
        ASSERT_NE(env, nullptr) << "no Java VM";
        ASSERT_EQ(sender.LoadDriver(), 0u) << sender.LastErrorText();
        ASSERT_EQ(sender.canOpen(kNet, 0, 0, 0, 0), 0u);
        ASSERT_EQ(sender.canSetBaudrate(2), 0u);  // 500 kbit/s
    }
    void TearDown() override {
        if (env)
            for (jobject l : loggers) Stop(l);
        sender.canClose();
        Zov::Platform::SharedMemory::Remove("can", "candrv." + domain + ".net" + std::to_string(kNet));
        Zov::Platform::SharedMemory::Remove("can", "candrv." + domain + ".couplings");
    }
    jobject NewLogger() {
        jobject l = New(env, "KVT/Communication/NativeTraceLogger");
        if (l) loggers.push_back(l);
        return l;
    }
    bool Start(jobject l, jint net) {
        jclass cls = env->FindClass("KVT/Communication/NativeTraceLogger");
        jmethodID make = env->GetStaticMethodID(cls, "config", "(IIZ)LKVT/Communication/NativeTraceLogger$TraceConfig;");
        jobject config = env->CallStaticObjectMethod(cls, make, net, jint(500000), JNI_FALSE);
        ExpectNoException(env);
        const bool ok = env->CallBooleanMethod(l, Method(env, l, "startTracing",
                                                           "(LKVT/Communication/NativeTraceLogger$TraceConfig;)Z"),
                                               config) == JNI_TRUE;
        ExpectNoException(env);
        return ok;
    }
    bool IsTracing(jobject l) {
        const bool tracing = env->CallBooleanMethod(l, Method(env, l, "isTracing", "()Z")) == JNI_TRUE;
        ExpectNoException(env);
        return tracing;
    }
    void Stop(jobject l) {
        env->CallVoidMethod(l, Method(env, l, "stopTracing", "()V"));
        ExpectNoException(env);
    }
    jobjectArray Read(jobject l, jint maxCount, jint timeoutMs) {
        auto a = static_cast<jobjectArray>(env->CallObjectMethod(
            l, Method(env, l, "getTraceMessages", "(II)[LKVT/Communication/NativeTraceLogger$TraceMessage;"),
            maxCount, timeoutMs));
        ExpectNoException(env);
        return a;
    }
    // Reads until `count` frames have come (or a read brings none).
    std::vector<Frame> ReadFrames(jobject l, size_t count) {
        std::vector<Frame> frames;
        while (frames.size() < count) {
            jobjectArray a = Read(l, jint(count - frames.size()), 1000);
            if (!a) break;
            for (jsize i = 0; i < env->GetArrayLength(a); ++i) {
                jobject m = env->GetObjectArrayElement(a, i);
                frames.push_back(ToFrame(m));
                env->DeleteLocalRef(m);
            }
            env->DeleteLocalRef(a);
        }
        return frames;
    }
    Frame ToFrame(jobject m) {
        jclass cls = env->GetObjectClass(m);
        Frame f{};
        f.time = env->GetLongField(m, env->GetFieldID(cls, "Time", "J"));
        f.delay = env->GetLongField(m, env->GetFieldID(cls, "Delay", "J"));
        f.identifier = env->GetIntField(m, env->GetFieldID(cls, "Identifier", "I"));
        f.dlc = env->GetByteField(m, env->GetFieldID(cls, "DLC", "B"));
        auto data = static_cast<jbyteArray>(env->GetObjectField(m, env->GetFieldID(cls, "Data", "[B")));
        f.data.resize(size_t(env->GetArrayLength(data)));
        env->GetByteArrayRegion(data, 0, jsize(f.data.size()), f.data.data());
        env->DeleteLocalRef(data);
        env->DeleteLocalRef(cls);
        return f;
    }
    void Send(uint32_t id, std::vector<uint8_t> data) {
        CMSG f{};
        f.id = id;
        f.len = uint8_t(data.size());
        for (size_t i = 0; i < data.size(); ++i) f.data[i] = data[i];
        int32_t n = 1;
        ASSERT_EQ(sender.canSend(&f, &n), 0u);
    }

    std::string domain;
    JNIEnv* env = nullptr;
    CZovCanDrvApi sender;
    std::vector<jobject> loggers;
};

TEST_F(TraceNatives, TwoLoggersTraceTheNetEachWithItsOwnDelays) {
    jobject a = NewLogger(), b = NewLogger();
    EXPECT_FALSE(IsTracing(a));
    EXPECT_EQ(Read(a, 10, 0), nullptr) << "not tracing";
    ASSERT_TRUE(Start(a, kNet));
    ASSERT_TRUE(Start(b, kNet));
    EXPECT_TRUE(IsTracing(a));
    EXPECT_EQ(Read(a, 0, 0), nullptr);

    Send(0x123, {1, 2, 3, 4, 5, 6, 7, 8});
    Send(0x7E8, {});
    Send(0x10, {0xAA});
    for (jobject logger : {a, b}) {
        const auto frames = ReadFrames(logger, 3);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].identifier, 0x123);
        EXPECT_EQ(frames[0].dlc, 8);
        EXPECT_EQ(frames[0].data, (std::vector<jbyte>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(frames[0].delay, 0) << "first frame after the start";
        EXPECT_EQ(frames[1].identifier, 0x7E8);
        EXPECT_EQ(frames[1].dlc, 0);
        EXPECT_TRUE(frames[1].data.empty());
        EXPECT_EQ(frames[2].data, (std::vector<jbyte>{jbyte(0xAA)}));
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].delay, jlong(uint32_t(frames[i].time - frames[i - 1].time))) << i;
    }

    // Stopping one logger leaves the other tracing.
    Stop(a);
    EXPECT_FALSE(IsTracing(a));
    Send(0x20, {9});
    // A count far beyond what one read fetches reads what has come.
    jobjectArray later = Read(b, INT_MAX, 1000);
    ASSERT_NE(later, nullptr);
    ASSERT_EQ(env->GetArrayLength(later), 1);
    EXPECT_EQ(ToFrame(env->GetObjectArrayElement(later, 0)).identifier, 0x20);
    EXPECT_EQ(Read(a, 1, 0), nullptr);
}

TEST_F(TraceNatives, AFailedStartIsReportedAndLeavesTheLoggerIdle) {
    jobject l = NewLogger();
    EXPECT_FALSE(Start(l, 0x10000)) << "the driver has no such net";
    EXPECT_FALSE(IsTracing(l));
    // A null configuration is refused without a crash.
    const bool ok = env->CallBooleanMethod(
                        l, Method(env, l, "startTracing", "(LKVT/Communication/NativeTraceLogger$TraceConfig;)Z"),
                        nullptr) == JNI_TRUE;
    ExpectNoException(env);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(IsTracing(l));
    ASSERT_TRUE(Start(l, kNet));
    EXPECT_TRUE(IsTracing(l));
}

// A negative time-out is handed on as the library's unsigned wait: the read waits for the frame
// that comes later.
TEST_F(TraceNatives, ANegativeTimeOutWaitsForTheNextFrame) {
    jobject l = NewLogger();
    ASSERT_TRUE(Start(l, kNet));
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Send(0x55, {1});
    });
    jobjectArray a = Read(l, 1, -1);
    later.join();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(env->GetArrayLength(a), 1);
    EXPECT_EQ(ToFrame(env->GetObjectArrayElement(a, 0)).identifier, 0x55);
}

// A logger that only asked the natives (whether it traces, for frames, to stop) and never traced
// is not held by them: once the application drops it, the collector takes it.
TEST_F(TraceNatives, ALoggerThatNeverTracedIsNotHeld) {
    jclass fixture = env->FindClass("KVT/Fixtures/IdleLoggers");
    ASSERT_NE(fixture, nullptr);
    const jboolean collected =
        env->CallStaticBooleanMethod(fixture, env->GetStaticMethodID(fixture, "collectedAfterAsking", "()Z"));
    ExpectNoException(env);
    EXPECT_TRUE(collected);
}

// More frames than the channel's queue holds: the read that reports the loss still brings the
// frames it read, every read brings at most 4096 of them whatever count is asked, and together they
// are every frame the queue kept.
TEST_F(TraceNatives, FramesReadWithALossAreKeptAndEachReadIsBounded) {
    jobject l = NewLogger();
    ASSERT_TRUE(Start(l, kNet));
    constexpr size_t kQueued = Zov::CanDrv::kMaxReceiveQueue;  // what a raw CAN channel's queue holds
    constexpr size_t kSent = kQueued + 100;
    std::vector<CMSG> batch(100);
    for (size_t sent = 0; sent < kSent; sent += batch.size()) {
        for (size_t i = 0; i < batch.size(); ++i) {
            batch[i] = CMSG{};
            batch[i].id = uint32_t((sent + i) & 0x7FF);
            batch[i].len = 1;
        }
        int32_t n = int32_t(batch.size());
        ASSERT_EQ(sender.canSend(batch.data(), &n), 0u);
        ASSERT_EQ(n, int32_t(batch.size()));
    }
    // The driver reports the loss to the channel a moment later.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    size_t total = 0;
    for (;;) {
        jobjectArray a = Read(l, 10000, 0);
        if (!a) break;
        const jsize n = env->GetArrayLength(a);
        EXPECT_LE(n, 4096);
        total += size_t(n);
        env->DeleteLocalRef(a);
    }
    EXPECT_EQ(total, kQueued);
}

}  // namespace
