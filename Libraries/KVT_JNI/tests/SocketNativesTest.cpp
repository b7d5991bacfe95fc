// The memory-socket natives as the Java application calls them: a Java client holds a session
// with the in-process runtime, the runtime lives from the first socket to the last, and the
// array arguments are kept inside their arrays.
#include "JavaVmFixture.h"

#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>
#include <Zov/Platform/Event.h>
#include <Zov/Platform/ThreadMessage.h>
#include <Zov/Socket/CAsyncMemSocket.h>
#include <Zov/Socket/SocketErrors.h>

#include <sys/socket.h>

#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

using namespace KvtJniTest;

namespace {

constexpr jlong kControlPort = 40000;

class SocketNatives : public ::testing::Test {
protected:
    void SetUp() override {
        env = Env();
        ASSERT_NE(env, nullptr) << "no Java VM";
    }
    void TearDown() override {
        for (jobject s : sockets) Close(s);
        sockets.clear();
    }
    jobject NewSocket() {
        jobject s = New(env, "KVT/Communication/JKVTJNISocket");
        ExpectNoException(env);
        if (s) sockets.push_back(s);
        return s;
    }
    bool Create(jobject s, jlong port) {
        const bool ok = env->CallBooleanMethod(s, Method(env, s, "jniCreate", "(J)Z"), port) == JNI_TRUE;
        ExpectNoException(env);
        return ok;
    }
    void Close(jobject s) {
        env->CallVoidMethod(s, Method(env, s, "jniClose", "()V"));
        ExpectNoException(env);
    }
    jint Transfer(const char* name, jobject s, jbyteArray buffer, jint offset, jint length) {
        const jint n = env->CallIntMethod(s, Method(env, s, name, "([BIIII)I"), buffer, offset, length, 0, 2);
        ExpectNoException(env);
        return n;
    }
    // Receives exactly `length` bytes into `a` from offset 0 (the runtime may write in parts).
    bool ReceiveExactly(jobject s, jbyteArray a, jint length) {
        for (jint have = 0; have < length;) {
            const jint n = Transfer("jniReceive", s, a, have, length - have);
            if (n <= 0) return false;
            have += n;
        }
        return true;
    }
    jbyteArray Array(jsize size, jbyte fill) {
        jbyteArray a = env->NewByteArray(size);
        std::vector<jbyte> bytes(size_t(size), fill);
        env->SetByteArrayRegion(a, 0, size, bytes.data());
        return a;
    }
    std::vector<jbyte> Bytes(jbyteArray a) {
        std::vector<jbyte> bytes(size_t(env->GetArrayLength(a)));
        env->GetByteArrayRegion(a, 0, jsize(bytes.size()), bytes.data());
        return bytes;
    }

    JNIEnv* env = nullptr;
    std::vector<jobject> sockets;
};

// An in-process port whose connects wait until the test lets them be accepted: its listener
// runs on a thread of its own, notes each connect offered and accepts only when asked.
class HeldPort : public Zov::Socket::ISocketEventHandler {
public:
    explicit HeldPort(uint32_t port) {
        Zov::Platform::Event ready(Zov::Platform::Event::ResetMode::Manual);
        thread_ = std::thread([this, port, &ready] {
            Zov::Platform::MessageLoop loop;
            loop.OnMessage(kAcceptNow, [this](const Zov::Platform::Message&) {
                accepted_ = std::make_unique<Zov::Socket::CAsyncMemSocket>();
                listener_.Accept(accepted_.get(), nullptr, nullptr);
                return Zov::Platform::LResult(0);
            });
            listener_.SetEventHandler(this);
            const int on = 1;
            listening_ = listener_.Create(port, SOCK_STREAM, Zov::Socket::FD_ACCEPT, u"localhost") == 1 &&
                         listener_.SetSockOpt(Zov::Socket::SO_CONDITIONAL_ACCEPT, &on, sizeof on, SOL_SOCKET) == 1 &&
                         listener_.Listen(4) == 1;
            loop_ = loop.Id();
            ready.Set();
            loop.Run();
            accepted_.reset();
            listener_.Close();
        });
        ready.Wait(Zov::Platform::Event::kInfinite);
    }
    ~HeldPort() override {
        Zov::Platform::PostQuitMessage(loop_, 0);
        thread_.join();
    }
    bool Listening() const { return listening_; }
    // Waits (boundedly) until a connect has been offered.
    bool WaitOffered() { return offered_.Wait(std::chrono::seconds(10)); }
    void AcceptNow() { Zov::Platform::PostThreadMessage(loop_, kAcceptNow, 0, 0); }
    void OnAccept(int) override { offered_.Set(); }

private:
    static constexpr Zov::Platform::MessageId kAcceptNow = Zov::Platform::kWmUser + 1;
    Zov::Socket::CAsyncMemSocket listener_;
    std::unique_ptr<Zov::Socket::CAsyncMemSocket> accepted_;
    Zov::Platform::Event offered_{Zov::Platform::Event::ResetMode::Manual};
    std::atomic<bool> listening_{false};
    Zov::Platform::ThreadId loop_ = 0;
    std::thread thread_;
};

TEST_F(SocketNatives, JavaProgramHoldsASessionWithTheInProcessRuntime) {
    jclass program = env->FindClass("KVT/Fixtures/SessionProgram");
    ASSERT_NE(program, nullptr);
    jmethodID run = env->GetStaticMethodID(program, "run", "(J)Ljava/lang/String;");
    auto result = static_cast<jstring>(env->CallStaticObjectMethod(program, run, jlong(4711)));
    ExpectNoException(env);
    ASSERT_NE(result, nullptr);
    const char* text = env->GetStringUTFChars(result, nullptr);
    EXPECT_STREQ(text, "");
    env->ReleaseStringUTFChars(result, text);
    // The program closed both of its sockets: the runtime was stopped with the last.
    EXPECT_EQ(fn_ZovKVTClient_Stop(), ZOV_KVTCLIENT_ALREADY_STARTED);
}

TEST_F(SocketNatives, RuntimeLivesFromTheFirstSocketToTheLast) {
    jobject first = NewSocket(), second = NewSocket(), third = NewSocket();
    ASSERT_TRUE(Create(first, kControlPort));
    for (jlong port : {jlong(0), jlong(65536), jlong(-1)}) EXPECT_FALSE(Create(second, port)) << port;
    jbyteArray buffer = Array(8, 0);
    EXPECT_EQ(Transfer("jniSend", second, buffer, 0, 8), -1) << "a refused create leaves no socket";

    ASSERT_TRUE(Create(second, kControlPort));
    Close(first);
    // The runtime still serves: a new control connection gets its session start.
    ASSERT_TRUE(Create(third, kControlPort));
    ASSERT_TRUE(ReceiveExactly(third, buffer, 8));
    EXPECT_EQ(Bytes(buffer)[0], jbyte(600 & 0xFF));
    Close(second);
    Close(third);
    EXPECT_EQ(fn_ZovKVTClient_Stop(), ZOV_KVTCLIENT_ALREADY_STARTED);

    // A later socket starts it again; a second create on one object replaces its socket.
    ASSERT_TRUE(Create(first, kControlPort));
    ASSERT_TRUE(Create(first, kControlPort));
    EXPECT_TRUE(ReceiveExactly(first, buffer, 8));
    Close(first);
    EXPECT_EQ(fn_ZovKVTClient_Stop(), ZOV_KVTCLIENT_ALREADY_STARTED);
}

TEST_F(SocketNatives, TransfersStayInsideTheJavaArray) {
    jobject s = NewSocket();
    ASSERT_TRUE(Create(s, kControlPort));  // 24 bytes wait: session start, id, data session start

    jbyteArray big = Array(60, 0x55);
    const jint n = Transfer("jniReceive", s, big, 50, 100);
    EXPECT_GT(n, 0);
    EXPECT_LE(n, 10);
    const auto bytes = Bytes(big);
    for (size_t i = 0; i < 50; ++i) ASSERT_EQ(bytes[i], 0x55) << i;

    struct Case {
        const char* name;
        jint offset, length;
    };
    for (const Case& c : {Case{"negative offset", -1, 4}, Case{"offset beyond the end", 61, 1},
                          Case{"negative length", 0, -1}, Case{"offset and length overflow", 61, INT_MAX}}) {
        EXPECT_EQ(Transfer("jniReceive", s, big, c.offset, c.length), -1) << c.name;
        EXPECT_EQ(Transfer("jniSend", s, big, c.offset, c.length), -1) << c.name;
    }
    EXPECT_EQ(Transfer("jniReceive", s, big, 60, 5), -1) << "nothing left of the array to receive into";
    EXPECT_EQ(Transfer("jniSend", s, nullptr, 0, 1), -1);
    EXPECT_EQ(Bytes(big), bytes) << "refused calls change nothing";

    // Leave exactly 3 bytes waiting, then ask for 10: only 3 bytes of the array change.
    jbyteArray sink = Array(32, 0);
    ASSERT_TRUE(ReceiveExactly(s, sink, 24 - n - 3));
    jbyteArray small = Array(12, 0x55);
    ASSERT_EQ(Transfer("jniReceive", s, small, 1, 10), 3);
    const auto after = Bytes(small);
    EXPECT_EQ(after[0], 0x55);
    EXPECT_EQ(after[4], 0x55);
    EXPECT_EQ(after[11], 0x55);
    // The last three bytes of "602" little-endian are zero.
    EXPECT_EQ(after[1], 0);
}

}  // namespace

namespace {

// The last socket to close stops the runtime only when no create is under way elsewhere: a create
// that started the runtime (or found it started) and is still connecting keeps it, so that it does
// not connect to a runtime stopped meanwhile; the runtime stops with the last socket after it.
TEST_F(SocketNatives, TheLastCloseLeavesTheRuntimeToACreateUnderWay) {
    constexpr uint32_t kHeldPort = 41999;
    HeldPort held(kHeldPort);
    ASSERT_TRUE(held.Listening());
    jobject first = NewSocket(), racing = NewSocket();
    ASSERT_TRUE(Create(first, kControlPort));

    JavaVM* vm = nullptr;
    ASSERT_EQ(env->GetJavaVM(&vm), JNI_OK);
    jobject racingRef = env->NewGlobalRef(racing);
    std::atomic<int> created{-1};
    std::thread creator([&] {
        JNIEnv* threadEnv = nullptr;
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&threadEnv), nullptr) != JNI_OK) return;
        jclass cls = threadEnv->GetObjectClass(racingRef);
        created = threadEnv->CallBooleanMethod(racingRef, threadEnv->GetMethodID(cls, "jniCreate", "(J)Z"),
                                               jlong(kHeldPort)) == JNI_TRUE;
        threadEnv->DeleteLocalRef(cls);
        vm->DetachCurrentThread();
    });
    const bool offered = held.WaitOffered();
    // The racing create waits for its accept: the first socket is the last one in the table.
    Close(first);
    std::unique_ptr<Zov::Socket::CMemSocket> probe(fn_ZovKVTClient_CreateSocket());
    const bool serves = offered && probe->Connect(u"localhost", unsigned(kControlPort), 5) != 0;
    probe.reset();
    held.AcceptNow();
    creator.join();
    env->DeleteGlobalRef(racingRef);
    EXPECT_TRUE(offered);
    EXPECT_TRUE(serves) << "the runtime was stopped under a create";
    EXPECT_EQ(created, 1);
    Close(racing);
    EXPECT_EQ(fn_ZovKVTClient_Stop(), ZOV_KVTCLIENT_ALREADY_STARTED) << "stopped with the last socket";
}

}  // namespace
