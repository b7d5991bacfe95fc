/*
 * Carries out the broker's side of the message exchange with a runtime instance over one blocking
 * socket. The public steps are built from SendId, which sends an id with an optional value, and
 * ExpectId, which reads eight bytes and compares them. The steps share the stream position, so
 * each must consume its whole answer before the next one begins.
 */
#include "InstanceProbe.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVT/CommLayer/ResponseReader.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <vector>

namespace Zov::KVT::Broker {
namespace {

using namespace Zov::KVT::CommLayer;

// A runtime's version text is short; anything longer is not an identity answer.
constexpr size_t kMaxVersionBytes = 4096;

}  // namespace

bool CInstanceProbe::Connect(unsigned port) {
    // Drops an earlier connection first, so the same object can connect again.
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
    const std::vector<uint8_t> message =
        value ? EncodeIdValue(kClientToServer, id, *value) : EncodeIdOnly(kClientToServer, id);
    const int length = int(message.size());
    // A send that took only part of the message counts as failed.
    return socket_.Send(message.data(), length, 0, kTimeoutSeconds) == length;
}

bool CInstanceProbe::Receive(uint8_t* out, size_t n) {
    return socket_.ReceiveForceLength(out, int(n), 0, kTimeoutSeconds) == int(n);
}

std::optional<int64_t> CInstanceProbe::ReceiveLong() {
    uint8_t bytes[8];
    if (!Receive(bytes, sizeof bytes)) return std::nullopt;
    return LoadInt64(bytes, kServerToClient);
}

bool CInstanceProbe::ExpectId(int64_t id) {
    const auto got = ReceiveLong();
    return got && *got == id;
}

std::optional<int64_t> CInstanceProbe::ReceiveSessionStart() {
    if (!ExpectId(MessageId::SessionStart)) return std::nullopt;
    const auto session = ReceiveLong();
    // These bytes are read although nobody looks at them: left in the stream, they would be taken
    // for the answer that Stop expects. The step consumes 24 bytes in all: id, session and these.
    uint8_t attached[8];
    if (!session || !Receive(attached, sizeof attached)) return std::nullopt;
    return session;
}

bool CInstanceProbe::StartStatusSession(int64_t session) {
    return SendId(MessageId::DataSessionStartEx, session) && ExpectId(MessageId::DataSessionStart);
}

std::optional<InstanceIdentity> CInstanceProbe::RequestIdentity() {
    if (!SendId(MessageId::IdentityRequest) || !ExpectId(MessageId::IdentityResponse)) return std::nullopt;
    // The rest as the message protocol's reader takes it: customer, byte count, version. A count
    // of 0 or below announces no version text.
    PullSource in([this](uint8_t* out, size_t n) { return Receive(out, n); }, kServerToClient, kMaxVersionBytes);
    // The single reads are not checked one by one; in.Ok() below answers for all of them. The
    // count is in bytes, so "1.00.0000" announces 18 for its 9 characters.
    InstanceIdentity identity;
    identity.customer = in.Int64();
    const int64_t versionBytes = in.Int64();
    if (versionBytes > 0) in.Text(versionBytes, identity.version, MessageId::IdentityResponse);
    if (!in.Ok()) return std::nullopt;
    return identity;
}

bool CInstanceProbe::CloseStatusSession() { return SendId(MessageId::SocketClose) && ExpectId(MessageId::SocketClose); }

bool CInstanceProbe::Stop() { return SendId(MessageId::StopDiag) && ExpectId(MessageId::SessionStop); }

}  // namespace Zov::KVT::Broker
