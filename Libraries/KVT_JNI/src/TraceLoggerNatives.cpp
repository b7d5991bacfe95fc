// Natives of KVT/Communication/NativeTraceLogger: each logger object traces through a raw CAN
// channel of its own of the pass-through library and fetches the received frames as
// NativeTraceLogger$TraceMessage objects.
#include "MissingMember.h"

#include <Zov/J2534/PassThruCodes.h>
#include <Zov/J2534/RawCan.h>
#include <Zov/PassThruBinding/Zov00132Api.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/ProcessExit.h>

#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace RawCan = Zov::J2534::RawCan;

constexpr uint32_t kProtocolCan = ZOV_PASSTHRU_PROTOCOL_CAN;
constexpr uint32_t kConnectFlags = ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL;  // detailed result codes
// ERR_BUFFER_OVERFLOW of a read: older frames were lost, the ones read are valid.
constexpr uint32_t kReadOverflow = Zov::J2534::ERR_BUFFER_OVERFLOW;
constexpr uint32_t kMaxCanData = 8;
// Records fetched per call at most (4 KiB each): a larger count asked for reads fewer frames,
// as a read may anyway, instead of allocating whatever the caller names.
constexpr jint kMaxRecordsPerRead = 4096;

struct Logger {
    jobject ref = nullptr;  // global reference
    // Shared so that a read in progress keeps the channel alive through a stopTracing.
    std::shared_ptr<CZov00132Api> channel;
    std::optional<uint32_t> lastTime;
};

struct JavaCache {
    bool complete = false;
    jclass logger = nullptr, config = nullptr, message = nullptr;
    jfieldID baudrate{}, net{}, echoOn{}, errorFrames{};
    jfieldID time{}, delay{}, rxStatus{}, txFlags{}, identifier{}, dlc{}, data{};
    jmethodID messageInit{};
    // The first thing the last fill did not find ("Class" or "Class.member (type)") and the Java
    // error that names it.
    struct Missing {
        std::string name;
        const char* error = nullptr;

        void Note(const char* javaError, std::string what) {
            if (error) return;
            error = javaError;
            name = std::move(what);
        }
    } missing;
};

// Loggers and caches are shared by every Java thread that calls the natives.
struct TraceState {
    std::mutex lock;
    std::vector<Logger> loggers;
    JavaCache cache;
};

// Made by the first call, yet Java threads may call the natives while the process exits: its end
// is registered as the library loads, so the exit hooks run before it, and it stays once the
// process's static objects go.
Zov::Platform::ProcessObject<TraceState> gTraceState;

TraceState& TheTraceState() { return *gTraceState; }

jclass GlobalClass(JNIEnv* env, const char* name, JavaCache::Missing& missing) {
    jclass local = env->FindClass(name);
    if (Zov::KvtJni::ClearPendingException(env) || !local) {
        missing.Note("java/lang/NoClassDefFoundError", name);
        return nullptr;
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// Called with the state's lock held. Incomplete caches are looked up again by the next call.
bool FillCache(JNIEnv* env, JavaCache& c) {
    if (c.complete) return true;
    c.missing = {};
    constexpr const char* kConfig = "KVT/Communication/NativeTraceLogger$TraceConfig";
    constexpr const char* kMessage = "KVT/Communication/NativeTraceLogger$TraceMessage";
    if (!c.logger) c.logger = GlobalClass(env, "KVT/Communication/NativeTraceLogger", c.missing);
    if (!c.config) c.config = GlobalClass(env, kConfig, c.missing);
    if (!c.message) c.message = GlobalClass(env, kMessage, c.missing);
    if (!c.logger || !c.config || !c.message) return false;
    auto field = [&](jclass cls, const char* className, const char* name, const char* type, const char* sig) {
        jfieldID id = env->GetFieldID(cls, name, sig);
        if (!Zov::KvtJni::ClearPendingException(env) && id) return id;
        c.missing.Note("java/lang/NoSuchFieldError", std::string(className) + "." + name + " (" + type + ")");
        return jfieldID{};
    };
    c.baudrate = field(c.config, kConfig, "Baudrate", "int", "I");
    c.net = field(c.config, kConfig, "Net", "int", "I");
    c.echoOn = field(c.config, kConfig, "EchoOn", "boolean", "Z");
    c.errorFrames = field(c.config, kConfig, "ErrorFrames", "boolean", "Z");
    c.time = field(c.message, kMessage, "Time", "long", "J");
    c.delay = field(c.message, kMessage, "Delay", "long", "J");
    c.rxStatus = field(c.message, kMessage, "RxStatus", "int", "I");
    c.txFlags = field(c.message, kMessage, "TxFlags", "int", "I");
    c.identifier = field(c.message, kMessage, "Identifier", "int", "I");
    c.dlc = field(c.message, kMessage, "DLC", "byte", "B");
    c.data = field(c.message, kMessage, "Data", "byte[]", "[B");
    c.messageInit = env->GetMethodID(c.message, "<init>", "()V");
    if (Zov::KvtJni::ClearPendingException(env) || !c.messageInit) {
        c.messageInit = nullptr;
        c.missing.Note("java/lang/NoSuchMethodError", std::string(kMessage) + ".<init> (no-argument constructor)");
    }
    c.complete = c.baudrate && c.net && c.echoOn && c.errorFrames && c.time && c.delay && c.rxStatus &&
                 c.txFlags && c.identifier && c.dlc && c.data && c.messageInit;
    return c.complete;
}

// What the cache could not find, named to the caller (a Java exception pending on return).
void ThrowMissingMember(JNIEnv* env, const JavaCache& c) {
    if (!c.missing.error) return;
    std::string name = c.missing.name;
    std::replace(name.begin(), name.end(), '/', '.');
    Zov::KvtJni::ThrowMissing(env, c.missing.error, name + ": not found; the trace natives need it");
}

// Called with the state's lock held: the logger entry of `self`, listed on first sight.
// `added` tells whether this call listed it.
Logger& Find(JNIEnv* env, TraceState& state, jobject self, bool& added) {
    for (Logger& logger : state.loggers)
        if (env->IsSameObject(logger.ref, self)) {
            added = false;
            return logger;
        }
    added = true;
    state.loggers.push_back(Logger{env->NewGlobalRef(self), nullptr, std::nullopt});
    return state.loggers.back();
}

void Forget(JNIEnv* env, TraceState& state, jobject ref) {
    env->DeleteGlobalRef(ref);
    std::erase_if(state.loggers, [&](const Logger& l) { return l.ref == ref; });
}

// Stops a channel. Called without the lock: Disconnect waits for the library.
void Stop(std::shared_ptr<CZov00132Api> channel) {
    if (channel) channel->Disconnect();
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_KVT_Communication_NativeTraceLogger_isTracing(JNIEnv* env, jobject self) {
    TraceState& state = TheTraceState();
    std::lock_guard guard(state.lock);
    FillCache(env, state.cache);
    bool added = false;
    Logger& logger = Find(env, state, self, added);
    if (logger.channel) return JNI_TRUE;
    if (added) Forget(env, state, logger.ref);
    return JNI_FALSE;
}

JNIEXPORT void JNICALL Java_KVT_Communication_NativeTraceLogger_stopTracing(JNIEnv* env, jobject self) {
    TraceState& state = TheTraceState();
    std::shared_ptr<CZov00132Api> channel;
    {
        std::lock_guard guard(state.lock);
        FillCache(env, state.cache);
        bool added = false;
        Logger& logger = Find(env, state, self, added);
        channel = std::move(logger.channel);
        if (channel || added) Forget(env, state, logger.ref);
    }
    Stop(std::move(channel));
}

JNIEXPORT jboolean JNICALL Java_KVT_Communication_NativeTraceLogger_startTracing(JNIEnv* env, jobject self,
                                                                               jobject config) {
    TraceState& state = TheTraceState();
    std::shared_ptr<CZov00132Api> channel;
    uint32_t net = 0, baudrate = 0;
    bool echo = false;
    {
        std::lock_guard guard(state.lock);
        if (!FillCache(env, state.cache)) {
            ThrowMissingMember(env, state.cache);
            return JNI_FALSE;
        }
        if (!config || !env->IsInstanceOf(config, state.cache.config)) return JNI_FALSE;
        bool added = false;
        Logger& logger = Find(env, state, self, added);
        if (logger.channel) {
            channel = logger.channel;
        } else {
            channel = std::make_shared<CZov00132Api>();
            if (channel->Connect(kProtocolCan, kConnectFlags) != 0) {
                Forget(env, state, logger.ref);
                return JNI_FALSE;
            }
            logger.channel = channel;
            logger.lastTime.reset();
        }
        baudrate = uint32_t(env->GetIntField(config, state.cache.baudrate));
        net = uint32_t(env->GetIntField(config, state.cache.net));
        echo = env->GetBooleanField(config, state.cache.echoOn) != JNI_FALSE;
        // ErrorFrames: the raw CAN channel delivers no error frames, so it changes nothing.
    }

    uint8_t netRecord[8];
    Zov::Platform::StoreLE32(netRecord, net);
    Zov::Platform::StoreLE32(netRecord + 4, baudrate);
    auto filter = RawCan::PassEveryFrameRecord();
    if (channel->Ioctl(echo ? RawCan::kIoctlConnectWithEcho : RawCan::kIoctlConnect, netRecord, nullptr) == 0 &&
        channel->Ioctl(RawCan::kIoctlSetFilterRecord, filter.data(), nullptr) == 0)
        return JNI_TRUE;

    // A logger whose net could not be opened is not tracing.
    {
        std::lock_guard guard(state.lock);
        for (Logger& logger : state.loggers)
            if (logger.channel == channel) {
                logger.channel.reset();
                Forget(env, state, logger.ref);
                break;
            }
    }
    Stop(std::move(channel));
    return JNI_FALSE;
}

JNIEXPORT jobjectArray JNICALL Java_KVT_Communication_NativeTraceLogger_getTraceMessages(JNIEnv* env, jobject self,
                                                                                       jint maxCount,
                                                                                       jint timeout) {
    if (maxCount < 1) return nullptr;
    TraceState& state = TheTraceState();
    std::shared_ptr<CZov00132Api> channel;
    JavaCache cache;
    {
        std::lock_guard guard(state.lock);
        if (!FillCache(env, state.cache)) {
            ThrowMissingMember(env, state.cache);
            return nullptr;
        }
        cache = state.cache;
        bool added = false;
        Logger& logger = Find(env, state, self, added);
        channel = logger.channel;
        if (!channel && added) Forget(env, state, logger.ref);
    }
    if (!channel) return nullptr;

    maxCount = std::min(maxCount, kMaxRecordsPerRead);
    std::vector<PASSTHRU_MSG> records(static_cast<size_t>(maxCount));
    uint32_t n = uint32_t(maxCount);
    // The time-out is the library's unsigned wait: a negative one is a very long wait.
    const uint32_t read = channel->ReadMsgs(records.data(), &n, uint32_t(timeout));
    if ((read != 0 && read != kReadOverflow) || n == 0) return nullptr;
    n = std::min(n, uint32_t(maxCount));

    jobjectArray result = env->NewObjectArray(jsize(n), cache.message, nullptr);
    if (!result) {
        Zov::KvtJni::ClearPendingException(env);
        return nullptr;
    }
    // The delay chain of the logger; another thread's stopTracing meanwhile ends it.
    std::optional<uint32_t> lastTime;
    {
        std::lock_guard guard(state.lock);
        for (Logger& logger : state.loggers)
            if (logger.channel == channel) lastTime = logger.lastTime;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const PASSTHRU_MSG& record = records[i];
        const uint32_t dataSize = std::min<uint32_t>(record.DataSize, PASSTHRU_MSG_DATA_SIZE);
        const uint32_t dlc = dataSize < 4 ? kMaxCanData : std::min(dataSize - 4, kMaxCanData);
        // A record too short for its DLC contributes zero bytes beyond its data.
        uint8_t payload[kMaxCanData] = {};
        if (dataSize > 4) std::copy_n(record.Data + 4, std::min(dataSize - 4, kMaxCanData), payload);

        jobject message = env->NewObject(cache.message, cache.messageInit);
        jbyteArray data = env->NewByteArray(jsize(dlc));
        if (!message || !data) {
            Zov::KvtJni::ClearPendingException(env);
            return nullptr;
        }
        env->SetByteArrayRegion(data, 0, jsize(dlc), reinterpret_cast<const jbyte*>(payload));
        env->SetLongField(message, cache.time, jlong(record.Timestamp));
        env->SetLongField(message, cache.delay, lastTime ? jlong(uint32_t(record.Timestamp - *lastTime)) : 0);
        lastTime = record.Timestamp;
        env->SetIntField(message, cache.rxStatus, jint(record.RxStatus));
        env->SetIntField(message, cache.txFlags, jint(record.TxFlags));
        env->SetIntField(message, cache.identifier,
                         dataSize >= 4 ? jint(Zov::Platform::LoadBE32(record.Data)) : 0);
        env->SetByteField(message, cache.dlc, jbyte(dlc));
        env->SetObjectField(message, cache.data, data);
        env->SetObjectArrayElement(result, jsize(i), message);
        env->DeleteLocalRef(data);
        env->DeleteLocalRef(message);
    }
    {
        std::lock_guard guard(state.lock);
        for (Logger& logger : state.loggers)
            if (logger.channel == channel) logger.lastTime = lastTime;
    }
    return result;
}

}  // extern "C"
