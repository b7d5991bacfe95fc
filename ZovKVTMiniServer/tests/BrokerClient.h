#pragma once
// A broker client for the tests: sends RequestKVT_DC (800) big-endian and reads the 801 answer.

#include <Zov/DC/CSocketBlocking.h>
#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Socket/SocketErrors.h>

#include <optional>
#include <string>
#include <vector>

namespace Zov::KVT::Broker::Testing {

inline std::vector<uint8_t> RequestBytes(int64_t customer, const std::u16string& version) {
    using namespace Zov::KVT::CommLayer;
    RequestKVT_DCMessage m;
    m.customerNumber = customer;
    m.version = version;
    return Encode(ByteOrder::BigEndian, m);
}

class BrokerClient {
public:
    bool Connect(unsigned port) { return socket_.Create() && socket_.Connect(u"127.0.0.1", port, 5); }
    bool Send(const std::vector<uint8_t>& bytes) {
        return socket_.Send(bytes.data(), int(bytes.size()), 0, 5) == int(bytes.size());
    }
    // The port of an 801 answer; nothing when the broker closed or sent something else.
    std::optional<int64_t> ReadAnswer(int timeoutSeconds = 60) {
        uint8_t bytes[16];
        if (socket_.ReceiveForceLength(bytes, 16, 0, timeoutSeconds) != 16) return std::nullopt;
        if (Zov::Platform::LoadLE64(bytes) != 801) return std::nullopt;
        return int64_t(Zov::Platform::LoadLE64(bytes + 8));
    }
    std::optional<int64_t> Ask(int64_t customer, const std::u16string& version) {
        if (!Send(RequestBytes(customer, version))) return std::nullopt;
        return ReadAnswer();
    }
    // True when the broker closed the connection (a receive of 0 bytes).
    bool Closed() {
        uint8_t byte;
        return socket_.Receive(&byte, 1, 0, 10) == 0;
    }
    // True when for a second nothing arrives and the connection stays open.
    bool QuietAndOpen() {
        uint8_t byte;
        return socket_.Receive(&byte, 1, 0, 1) == -1 && Zov::Socket::GetLastSocketError() == Zov::Socket::WSAEINTR;
    }
    void Close() { socket_.Close(); }

private:
    Zov::DC::CSocketBlocking socket_;
};

}  // namespace Zov::KVT::Broker::Testing
