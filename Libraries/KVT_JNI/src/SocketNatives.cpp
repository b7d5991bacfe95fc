// Natives of KVT/Communication/JKVTJNISocket: each Java object owns at most one memory socket
// to a port of the in-process runtime. The first socket starts the runtime, the last one to
// close stops it. Failures are results (false, -1); a class or the id field that the application
// lacks or declares otherwise is also thrown to the caller as an error that names it.
#include "MissingMember.h"

#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>

#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using Zov::KvtJni::ClearPendingException;
using Zov::KvtJni::LogOnce;
using Zov::KvtJni::ThrowMissing;

constexpr int kBasePort = 40000;
constexpr int kConnectTimeoutSeconds = 30;

struct SocketTable {
    std::mutex lock;
    // Shared so that a send or receive in progress keeps its socket alive through a jniClose on
    // another thread (the close ends its wait).
    std::map<int64_t, std::shared_ptr<Zov::Socket::ISocket>> sockets;
    int pendingCreates = 0;  // creates between the runtime start and their entry in `sockets`
    bool started = false;
};

// Java threads may call the natives while the process exits: it lives as long as the process.
SocketTable& Table() {
    static auto* table = new SocketTable;
    return *table;
}

constexpr const char* kSocketClass = "KVT/Communication/JKVTJNISocket";

// The object id of `self`; none with a Java exception pending that names what is missing.
std::optional<int64_t> ObjectId(JNIEnv* env, jobject self) {
    jclass cls = env->FindClass(kSocketClass);
    if (ClearPendingException(env) || !cls) {
        ThrowMissing(env, "java/lang/NoClassDefFoundError",
                     "KVT.Communication.JKVTJNISocket: class not found; the memory socket natives need it");
        return std::nullopt;
    }
    std::optional<int64_t> id;
    if (!self || !env->IsInstanceOf(self, cls)) {
        ThrowMissing(env, "java/lang/IllegalArgumentException",
                     "the memory socket natives were called on an object that is not a "
                     "KVT.Communication.JKVTJNISocket");
    } else if (jfieldID field = env->GetFieldID(cls, "m_lObjectID", "J"); ClearPendingException(env) || !field) {
        ThrowMissing(env, "java/lang/NoSuchFieldError",
                     "KVT.Communication.JKVTJNISocket.m_lObjectID: no field \"long m_lObjectID\"; the memory "
                     "socket natives keep each object's socket under its value");
    } else {
        id = env->GetLongField(self, field);
    }
    env->DeleteLocalRef(cls);
    return id;
}

// The customer code of the application; -1 (no customer) when the class does not publish one.
int CustomerCode(JNIEnv* env) {
    jclass cls = env->FindClass("KVT/Memory/GlobalMemory");
    if (ClearPendingException(env) || !cls) {
        LogOnce("KVT.Memory.GlobalMemory: class not found; the runtime starts without a customer code");
        return -1;
    }
    jlong code = -1;
    jfieldID field = env->GetStaticFieldID(cls, "CustomerCode", "J");
    if (!ClearPendingException(env) && field)
        code = env->GetStaticLongField(cls, field);
    else
        LogOnce("KVT.Memory.GlobalMemory.CustomerCode: no field \"static long CustomerCode\"; the runtime "
                "starts without a customer code");
    env->DeleteLocalRef(cls);
    return int(uint32_t(uint64_t(code)));
}

// Called with the table's lock held: stops the runtime when nothing uses it any longer.
void StopWhenUnused(SocketTable& table) {
    if (table.started && table.sockets.empty() && table.pendingCreates == 0) {
        fn_ZovKVTClient_Stop();
        table.started = false;
    }
}

std::shared_ptr<Zov::Socket::ISocket> SocketOf(JNIEnv* env, jobject self) {
    const auto id = ObjectId(env, self);
    if (!id) return nullptr;
    SocketTable& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.sockets.find(*id);
    return it == table.sockets.end() ? nullptr : it->second;
}

// The part of a Java array that a call may touch: offset and length must lie inside the
// array; a length reaching beyond its end is cut at the end.
std::optional<int> ClipLength(JNIEnv* env, jbyteArray buffer, jint offset, jint length) {
    if (!buffer || offset < 0 || length < 0) return std::nullopt;
    const int64_t size = env->GetArrayLength(buffer);
    if (offset > size) return std::nullopt;
    return int(std::min<int64_t>(length, size - offset));
}

// Closes the socket of object `id`, if any; stops the runtime after the last one.
void CloseSocketOf(int64_t id) {
    SocketTable& table = Table();
    std::shared_ptr<Zov::Socket::ISocket> socket;
    {
        std::lock_guard guard(table.lock);
        auto it = table.sockets.find(id);
        if (it == table.sockets.end()) return;
        socket = std::move(it->second);
        table.sockets.erase(it);
    }
    socket->Close();
    socket.reset();
    std::lock_guard guard(table.lock);
    StopWhenUnused(table);
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_KVT_Communication_JKVTJNISocket_jniClose(JNIEnv* env, jobject self) {
    if (const auto id = ObjectId(env, self)) CloseSocketOf(*id);
}

JNIEXPORT jboolean JNICALL Java_KVT_Communication_JKVTJNISocket_jniCreate(JNIEnv* env, jobject self, jlong port) {
    const auto id = ObjectId(env, self);
    if (!id) return JNI_FALSE;
    CloseSocketOf(*id);  // an object holds one socket at most

    SocketTable& table = Table();
    {
        std::lock_guard guard(table.lock);
        if (!table.started) {
            // A failed start is not reported here: the connect below fails instead.
            fn_ZovKVTClient_Start(kBasePort, CustomerCode(env), nullptr, -1);
            table.started = true;
        }
        ++table.pendingCreates;
    }
    std::unique_ptr<Zov::Socket::ISocket> socket(fn_ZovKVTClient_CreateSocket());
    bool connected = false;
    if (socket && port >= 1 && port <= 0xFFFF) {
        connected = socket->Connect(u"127.0.0.1", unsigned(port), kConnectTimeoutSeconds) != 0;
        if (!connected) socket->Close();
    }

    std::lock_guard guard(table.lock);
    --table.pendingCreates;
    if (!connected) return JNI_FALSE;
    // Another thread may have created a socket for the same object meanwhile: the newer wins.
    auto& slot = table.sockets[*id];
    if (slot) slot->Close();
    slot = std::move(socket);
    return JNI_TRUE;
}

JNIEXPORT jint JNICALL Java_KVT_Communication_JKVTJNISocket_jniSend(JNIEnv* env, jobject self, jbyteArray buffer,
                                                                   jint offset, jint length, jint flags,
                                                                   jint timeout) {
    const auto socket = SocketOf(env, self);
    if (!socket) return -1;
    const auto clipped = ClipLength(env, buffer, offset, length);
    if (!clipped) return -1;
    jbyte* bytes = env->GetByteArrayElements(buffer, nullptr);
    if (!bytes) {
        ClearPendingException(env);
        return -1;
    }
    const int sent = socket->Send(bytes + offset, *clipped, flags, timeout);
    env->ReleaseByteArrayElements(buffer, bytes, JNI_ABORT);
    return sent;
}

JNIEXPORT jint JNICALL Java_KVT_Communication_JKVTJNISocket_jniReceive(JNIEnv* env, jobject self, jbyteArray buffer,
                                                                      jint offset, jint length, jint flags,
                                                                      jint timeout) {
    const auto socket = SocketOf(env, self);
    if (!socket) return -1;
    const auto clipped = ClipLength(env, buffer, offset, length);
    if (!clipped || *clipped <= 0) return -1;
    std::vector<jbyte> received(static_cast<size_t>(*clipped));
    const int n = socket->Receive(received.data(), *clipped, flags, timeout);
    if (n > 0) env->SetByteArrayRegion(buffer, offset, std::min(n, *clipped), received.data());
    return n;
}

}  // extern "C"
