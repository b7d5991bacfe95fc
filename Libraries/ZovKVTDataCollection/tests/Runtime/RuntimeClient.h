#pragma once
// A blocking loopback client of one runtime port for tests: sends client messages (big-endian)
// and reads the server's (little-endian) with short time-outs.

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/Platform/ByteCodec.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KVTTest {

using namespace Zov::KVT::CommLayer;

// How long a client waits by default for what the runtime owes it: an answer takes milliseconds,
// but a runtime pinned to loaded cores may not be scheduled for seconds.
inline constexpr std::chrono::seconds kAnswerWait{30};

class RuntimeClient {
public:
    // A receive buffer other than 0 is set before connecting (a small one makes a client that
    // stops reading fall behind soon).
    explicit RuntimeClient(uint16_t port, int receiveBuffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // As the system's own clients do: a request of several messages goes out at once.
        const int noDelay = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        if (receiveBuffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RuntimeClient() { Close(); }
    RuntimeClient(const RuntimeClient&) = delete;
    RuntimeClient& operator=(const RuntimeClient&) = delete;

    bool Connected() const { return m_connected; }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // Sends nothing more (the server reads the end of the stream) but still reads.
    void ShutDownSending() { ::shutdown(m_fd, SHUT_WR); }
    // Closes with a reset instead of an orderly end.
    void Reset() {
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }

    bool Send(const std::vector<uint8_t>& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    bool SendIdOnly(int64_t id) { return Send(EncodeIdOnly(kClientToServer, id)); }
    bool SendIdValue(int64_t id, int64_t value) { return Send(EncodeIdValue(kClientToServer, id, value)); }

    // Exactly n bytes within the time-out, else nullopt. Reads whatever has arrived into a
    // buffer, so a message of many small fields costs one system call, not two per field.
    std::optional<std::vector<uint8_t>> Read(size_t n, std::chrono::milliseconds timeout = kAnswerWait) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_buffer.size() - m_taken < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
            if (m_taken > 0) {
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_taken));
                m_taken = 0;
            }
            const size_t had = m_buffer.size();
            m_buffer.resize(had + 65536);
            const ssize_t r = ::recv(m_fd, m_buffer.data() + had, 65536, 0);
            m_buffer.resize(had + size_t(r > 0 ? r : 0));
            if (r <= 0) {
                m_peerClosed = r == 0;
                return std::nullopt;
            }
        }
        std::vector<uint8_t> out(m_buffer.begin() + std::ptrdiff_t(m_taken), m_buffer.begin() + std::ptrdiff_t(m_taken + n));
        m_taken += n;
        return out;
    }
    std::optional<int64_t> ReadLong(std::chrono::milliseconds timeout = kAnswerWait) {
        const auto bytes = Read(8, timeout);
        if (!bytes) return std::nullopt;
        return int64_t(Zov::Platform::LoadLE64(bytes->data()));
    }
    // The next message id, or nullopt.
    std::optional<int64_t> ReadId(std::chrono::milliseconds timeout = kAnswerWait) { return ReadLong(timeout); }

    // True when the server closes the connection within the time-out without sending anything.
    bool ClosedByPeer(std::chrono::milliseconds timeout = kAnswerWait) {
        if (m_buffer.size() > m_taken) return false;  // bytes arrived: not a silent close
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) return false;
            uint8_t byte = 0;
            const ssize_t r = ::recv(m_fd, &byte, 1, 0);
            if (r == 0) return true;
            if (r < 0) return errno == ECONNRESET;
            // Bytes still arriving: not a silent close.
            return false;
        }
    }
    // Bytes sent that have not yet reached the peer's side: 0 once all did, and once the peer has
    // closed or reset the connection (nothing more reaches it then).
    size_t Unsent() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_state != TCP_ESTABLISHED)
            return 0;
        int queued = 0;
        return ::ioctl(m_fd, SIOCOUTQ, &queued) == 0 && queued > 0 ? size_t(queued) : 0;
    }
    // Nothing arrives within the time-out (and the connection stays open).
    bool Silent(std::chrono::milliseconds timeout) {
        if (m_buffer.size() > m_taken) return false;
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, int(timeout.count())) == 0;
    }

    // The control and ping ports' greeting: 600 with the new session id, then a bare 602.
    std::optional<int64_t> ReadSessionGreeting() {
        if (ReadId() != MessageId::SessionStart) return std::nullopt;
        const auto session = ReadLong();
        if (!session || ReadId() != MessageId::DataSessionStart) return std::nullopt;
        return session;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_peerClosed = false;
    std::vector<uint8_t> m_buffer;  // received, from m_taken on not yet read
    size_t m_taken = 0;
};

}  // namespace KVTTest
