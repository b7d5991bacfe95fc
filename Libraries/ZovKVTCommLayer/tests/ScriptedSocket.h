#pragma once
// A socket for protocol tests: Receive hands out scripted chunks, Send records what was sent and
// can be told to take nothing or fail.

#include <Zov/KVT/Communication/ISocketFactory.h>
#include <Zov/Socket/ISocketAsync.h>
#include <Zov/Socket/SocketErrors.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

class ScriptedSocket : public Zov::Socket::ISocketAsync {
public:
    // Each Receive returns the next chunk (at most the asked length; the rest stays for the next
    // call); -1 entries are receive errors.
    struct Chunk {
        std::vector<uint8_t> bytes;
        bool error = false;
        size_t taken = 0;  // bytes already received (a large chunk is not shifted for every read)
    };
    std::deque<Chunk> incoming;

    std::vector<uint8_t> sent;
    std::vector<std::vector<uint8_t>> sendCalls;  // the data of each successful Send call
    int sendAttempts = 0;
    // Send results to play before the normal behaviour: 0, -1 with the given error, or n > 0 bytes.
    struct SendStep {
        int result;
        int error = 0;
    };
    std::deque<SendStep> sendScript;
    int maxSendChunk = 1 << 30;

    int closeCalls = 0;
    size_t sentAtClose = 0;  // bytes sent before the last Close
    int shutDowns = 0;
    bool full = false;  // takes nothing (would block) after the script
    long selectedEvents = -1;
    Zov::Socket::ISocketEventHandler* handler = nullptr;
    std::vector<int> options;  // option numbers set, in order
    bool* destroyed = nullptr;

    ~ScriptedSocket() override {
        if (destroyed) *destroyed = true;
    }

    void Feed(const std::vector<uint8_t>& bytes) { incoming.push_back({bytes, false}); }

    void SetEventHandler(Zov::Socket::ISocketEventHandler* h) override { handler = h; }
    int Create(unsigned int, int, long, const char16_t*) override { return 1; }
    void Close() override {
        ++closeCalls;
        sentAtClose = sent.size();
    }
    int Send(const void* data, int length, int) override {
        ++sendAttempts;
        if (!sendScript.empty()) {
            const SendStep step = sendScript.front();
            sendScript.pop_front();
            if (step.result <= 0) {
                if (step.result < 0) Zov::Socket::SetLastSocketError(step.error);
                return step.result;
            }
            length = std::min(length, step.result);
        } else if (full) {
            Zov::Socket::SetLastSocketError(Zov::Socket::WSAEWOULDBLOCK);
            return -1;
        }
        length = std::min(length, maxSendChunk);
        const auto* p = static_cast<const uint8_t*>(data);
        sent.insert(sent.end(), p, p + length);
        sendCalls.emplace_back(p, p + length);
        return length;
    }
    int Receive(void* buffer, int length, int) override {
        if (incoming.empty()) {
            Zov::Socket::SetLastSocketError(Zov::Socket::WSAEWOULDBLOCK);
            return -1;
        }
        Chunk& chunk = incoming.front();
        if (chunk.error) {
            incoming.pop_front();
            Zov::Socket::SetLastSocketError(Zov::Socket::WSAECONNRESET);
            return -1;
        }
        const int n = int(std::min(size_t(std::max(length, 0)), chunk.bytes.size() - chunk.taken));
        if (n > 0) std::memcpy(buffer, chunk.bytes.data() + chunk.taken, size_t(n));
        chunk.taken += size_t(n);
        if (chunk.taken == chunk.bytes.size()) incoming.pop_front();
        return n;
    }
    int AsyncSelect(long events) override {
        selectedEvents = events;
        return 1;
    }
    // Every accept fails, with this socket error when it is not 0.
    int acceptError = 0;
    int Accept(ISocketAsync*, sockaddr*, int*) override {
        if (acceptError != 0) Zov::Socket::SetLastSocketError(acceptError);
        return 0;
    }
    int Listen(int) override { return 1; }
    int Attach(unsigned int, long) override { return 1; }
    unsigned int Detach() override { return Zov::Socket::INVALID_SOCKET; }
    int SetSockOpt(int option, const void*, int, int) override {
        options.push_back(option);
        return 1;
    }
    int IOCtl(long, unsigned long*) override { return 1; }
    int ShutDown() override {
        ++shutDowns;
        return 1;
    }
};

class ScriptedSocketFactory : public Zov::KVT::Communication::ISocketFactory {
public:
    ScriptedSocket* last = nullptr;
    int created = 0;
    Zov::Socket::ISocketAsync* CreateSocketAsync() override {
        ++created;
        return last = new ScriptedSocket;
    }
};
