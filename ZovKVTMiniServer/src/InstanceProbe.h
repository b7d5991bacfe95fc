#pragma once
// One blocking connection to a runtime instance, with the steps the broker takes to ask an
// instance who it is: the control session, the status session, the identity, and the stop.
// Every step returns false (or nothing) on a failed send, a receive that fails or ends early, or
// an unexpected message id. Integers go out big-endian and come back little-endian.

#include <Zov/DC/CSocketBlocking.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Zov::KVT::Broker {

struct InstanceIdentity {
    int64_t customer = 0;
    std::u16string version;
};

class CInstanceProbe {
public:
    static constexpr int kTimeoutSeconds = 5;

    bool Connect(unsigned port);
    void Close() { socket_.Close(); }
    // The control port's SessionStart (600) and the 8 bytes that follow it (the DataSessionStart,
    // 602, that the runtime sends once it has taken the connection; not looked at).
    std::optional<int64_t> ReceiveSessionStart();
    // DataSessionStartEx (606) on the status port, answered with 602.
    bool StartStatusSession(int64_t session);
    // IdentityRequest (802), answered with 803, customer, byte count and the UTF-16LE version (none
    // when the count is 0 or below).
    std::optional<InstanceIdentity> RequestIdentity();
    // SocketClose (605), echoed.
    bool CloseStatusSession();
    // StopDiag (107), answered with SessionStop (604).
    bool Stop();

private:
    bool SendId(int64_t id, std::optional<int64_t> value = std::nullopt);
    // Exactly n bytes, within the time-out.
    bool Receive(uint8_t* out, size_t n);
    std::optional<int64_t> ReceiveLong();
    bool ExpectId(int64_t id);

    Zov::DC::CSocketBlocking socket_;
};

}  // namespace Zov::KVT::Broker
