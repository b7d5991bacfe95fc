#include "InstanceProbe.h"

#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/Platform/ByteCodec.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace Zov::KVT::Broker {
namespace {

namespace Id = Zov::KVT::CommLayer::MessageId;

// A runtime's version text is short; anything longer is not an identity answer.
constexpr int64_t kMaxVersionBytes = 4096;

}  // namespace

bool CInstanceProbe::Connect(unsigned port) {
    socket_.Close();
    if (!socket_.Create()) return false;
    const int one = 1;
    const int buffer = 8192;
    socket_.SetSockOpt(TCP_NODELAY, &one, sizeof one, IPPROTO_TCP);
    socket_.SetSockOpt(SO_SNDBUF, &buffer, sizeof buffer);
    socket_.SetSockOpt(SO_RCVBUF, &buffer, sizeof buffer);
    return socket_.Connect(u"localhost", port, kTimeoutSeconds) == 1;
}

bool CInstanceProbe::SendId(int64_t id, std::optional<int64_t> value) {
    uint8_t bytes[16];
    Zov::Platform::StoreBE64(bytes, uint64_t(id));
    int length = 8;
    if (value) {
        Zov::Platform::StoreBE64(bytes + 8, uint64_t(*value));
        length = 16;
    }
    return socket_.Send(bytes, length, 0, kTimeoutSeconds) == length;
}

std::optional<int64_t> CInstanceProbe::ReceiveLong() {
    uint8_t bytes[8];
    if (socket_.ReceiveForceLength(bytes, 8, 0, kTimeoutSeconds) != 8) return std::nullopt;
    return int64_t(Zov::Platform::LoadLE64(bytes));
}

bool CInstanceProbe::ExpectId(int64_t id) {
    const auto got = ReceiveLong();
    return got && *got == id;
}

std::optional<int64_t> CInstanceProbe::ReceiveSessionStart() {
    if (!ExpectId(Id::SessionStart)) return std::nullopt;
    const auto session = ReceiveLong();
    if (!session || !ExpectId(Id::DataSessionStart)) return std::nullopt;
    return session;
}

bool CInstanceProbe::StartStatusSession(int64_t session) {
    return SendId(Id::DataSessionStartEx, session) && ExpectId(Id::DataSessionStart);
}

std::optional<InstanceIdentity> CInstanceProbe::RequestIdentity() {
    if (!SendId(Id::IdentityRequest) || !ExpectId(Id::IdentityResponse)) return std::nullopt;
    InstanceIdentity identity;
    const auto customer = ReceiveLong();
    const auto count = ReceiveLong();
    if (!customer || !count || *count < 0 || *count > kMaxVersionBytes) return std::nullopt;
    identity.customer = *customer;
    if (*count > 0) {
        std::string bytes(size_t(*count), '\0');
        if (socket_.ReceiveForceLength(bytes.data(), int(*count), 0, kTimeoutSeconds) != int(*count)) return std::nullopt;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            identity.version += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    }
    return identity;
}

bool CInstanceProbe::CloseStatusSession() { return SendId(Id::SocketClose) && ExpectId(Id::SocketClose); }

bool CInstanceProbe::Stop() { return SendId(Id::StopDiag) && ExpectId(Id::SessionStop); }

}  // namespace Zov::KVT::Broker
