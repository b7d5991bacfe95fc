#pragma once
// A loopback server for the protocol client's tests: accepts one connection, answers with bytes
// written in the runtime's byte order (little-endian), and keeps what the client sent.

#include <Zov/Platform/ByteCodec.h>

#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Zov::DC::Testing {

// Builds answers: integers little-endian, texts UTF-16LE.
class Answer {
public:
    Answer& Long(int64_t v) {
        uint8_t b[8];
        Zov::Platform::StoreLE64(b, uint64_t(v));
        bytes.insert(bytes.end(), b, b + 8);
        return *this;
    }
    Answer& Text(const std::u16string& t) {
        for (char16_t c : t) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        }
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// Builds what the client is expected to send: integers big-endian, texts UTF-16LE.
class Request {
public:
    Request& Long(int64_t v) {
        uint8_t b[8];
        Zov::Platform::StoreBE64(b, uint64_t(v));
        bytes.insert(bytes.end(), b, b + 8);
        return *this;
    }
    Request& Text(const std::u16string& t) {
        for (char16_t c : t) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        }
        return *this;
    }
    std::vector<uint8_t> bytes;
};

class ScriptedServer {
public:
    ~ScriptedServer() {
        if (peer_ >= 0) ::close(peer_);
    }
    unsigned Port() const { return listener_.Port(); }
    bool Accept() { return (peer_ = listener_.Accept()) >= 0; }
    void Send(const Answer& a) { (void)!::send(peer_, a.bytes.data(), a.bytes.size(), MSG_NOSIGNAL); }
    void ClosePeer() {
        ::close(peer_);
        peer_ = -1;
    }
    // Everything the client sent so far (waits briefly for bytes in flight).
    std::vector<uint8_t> Received(std::chrono::milliseconds wait = std::chrono::milliseconds(200)) {
        uint8_t buf[65536];
        for (;;) {
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, int(wait.count())) <= 0) break;
            const ssize_t n = ::recv(peer_, buf, sizeof buf, 0);
            if (n <= 0) break;
            received_.insert(received_.end(), buf, buf + n);
            wait = std::chrono::milliseconds(20);
        }
        std::vector<uint8_t> out;
        out.swap(received_);
        return out;
    }
    // True when the client closed its end.
    bool ClientClosed() {
        uint8_t b;
        pollfd p{peer_, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return false;
        return ::recv(peer_, &b, 1, MSG_PEEK) == 0;
    }

private:
    LoopbackListener listener_;
    int peer_ = -1;
    std::vector<uint8_t> received_;
};

}  // namespace Zov::DC::Testing
