#include <Zov/DC/CSocketBlocking.h>

#include <Zov/Platform/Text.h>
#include <Zov/Socket/SocketErrors.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace Zov::DC {
namespace {

using Clock = std::chrono::steady_clock;
using Zov::Socket::SetLastSocketError;
using Zov::Socket::SocketErrorFromErrno;

int BlockingFail() {
    SetLastSocketError(SocketErrorFromErrno(errno));
    return 0;
}

int SecondsToMs(int seconds) {
    if (seconds < 0) return -1;
    return seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}

// Milliseconds left until `deadline` (never negative), or -1 without a deadline.
int MsLeft(bool limited, Clock::time_point deadline) {
    if (!limited) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : int(left);
}

bool ParseDotted(const char16_t* text, in_addr& address) {
    const std::string utf8 = Zov::Platform::Utf16ToUtf8(std::u16string_view(text));
    return ::inet_pton(AF_INET, utf8.c_str(), &address) == 1;
}

}  // namespace

CSocketBlocking::~CSocketBlocking() { Close(); }

int CSocketBlocking::Create(unsigned int port, int type, const char16_t* address) {
    Close();
    fd_ = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return BlockingFail();
    if (!Bind(port, address)) {
        const int error = Zov::Socket::GetLastSocketError();
        Close();
        SetLastSocketError(error);
        return 0;
    }
    return 1;
}

void CSocketBlocking::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int CSocketBlocking::Bind(unsigned int port, const char16_t* address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (address != nullptr && !ParseDotted(address, a.sin_addr)) {
        SetLastSocketError(Zov::Socket::WSAEINVAL);
        return 0;
    }
    return BindAddress(reinterpret_cast<const sockaddr*>(&a), int(sizeof a));
}

int CSocketBlocking::BindAddress(const sockaddr* address, int length) {
    if (address == nullptr || length <= 0) {
        SetLastSocketError(Zov::Socket::WSAEFAULT);
        return 0;
    }
    return ::bind(fd_, address, socklen_t(length)) == 0 ? 1 : BlockingFail();
}

int CSocketBlocking::Connect(const char16_t* host, unsigned int port, int timeout) {
    if (host == nullptr) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (!ParseDotted(host, a.sin_addr)) {
        const std::string name = Zov::Platform::Utf16ToUtf8(std::u16string_view(host));
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
            SetLastSocketError(Zov::Socket::WSAEINVAL);
            return 0;
        }
        a.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    return ConnectAddress(reinterpret_cast<const sockaddr*>(&a), int(sizeof a), timeout);
}

int CSocketBlocking::ConnectAddress(const sockaddr* address, int length, int timeout) {
    if (address == nullptr || length <= 0) {
        SetLastSocketError(Zov::Socket::WSAEFAULT);
        return 0;
    }
    // Connect without blocking so that the time-out holds, then return to blocking mode.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return BlockingFail();
    int r = ::connect(fd_, address, socklen_t(length));
    int error = r == 0 ? 0 : errno;
    if (r != 0 && error == EINPROGRESS) {
        if (!WaitFor(POLLOUT, SecondsToMs(timeout))) {
            ::fcntl(fd_, F_SETFL, flags);
            return 0;
        }
        socklen_t len = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
    }
    ::fcntl(fd_, F_SETFL, flags);
    if (error == 0) return 1;
    SetLastSocketError(SocketErrorFromErrno(error));
    return 0;
}

int CSocketBlocking::SetSockOpt(int option, const void* value, int length, int level) {
    return ::setsockopt(fd_, level, option, value, socklen_t(length)) == 0 ? 1 : BlockingFail();
}

int CSocketBlocking::GetSockOpt(int option, void* value, int* length, int level) {
    if (length == nullptr) {
        SetLastSocketError(Zov::Socket::WSAEFAULT);
        return 0;
    }
    socklen_t len = socklen_t(*length);
    if (::getsockopt(fd_, level, option, value, &len) != 0) return BlockingFail();
    *length = int(len);
    return 1;
}

bool CSocketBlocking::WaitFor(short events, int timeoutMs) {
    if (fd_ < 0) {
        SetLastSocketError(Zov::Socket::WSAENOTSOCK);
        return false;
    }
    pollfd p{fd_, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        if (n > 0) return true;
        if (n == 0) {
            SetLastSocketError(Zov::Socket::WSAEINTR);
            return false;
        }
        if (errno != EINTR) {
            BlockingFail();
            return false;
        }
    }
}

int CSocketBlocking::Send(const void* data, int length, int flags, int timeout) {
    // Each piece goes out without blocking once the socket is writable: a blocking send of the
    // whole message would wait for a peer that stopped reading without any limit.
    const bool limited = timeout >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limited ? timeout : 0);
    const auto* bytes = static_cast<const uint8_t*>(data);
    const int total = length < 0 ? 0 : length;
    int sent = 0;
    // A socket that takes bytes is writable: the wait is needed only once it is full, so a request
    // that fits (nearly every one) costs one call.
    bool wait = total == 0 || fd_ < 0;
    do {
        // The time-out with part of the message written gives the count written (WSAEINTR).
        if (wait && !WaitFor(POLLOUT, MsLeft(limited, deadline))) return sent > 0 ? sent : -1;
        const ssize_t n = ::send(fd_, bytes + sent, size_t(total - sent), flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        wait = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (n < 0 && (wait || errno == EINTR)) continue;
        if (n < 0) {
            BlockingFail();
            return -1;
        }
        sent += int(n);
    } while (sent < total);
    return sent;
}

int CSocketBlocking::Receive(void* buffer, int length, int flags, int timeout) {
    if (!WaitFor(POLLIN, SecondsToMs(timeout))) return -1;
    ssize_t n;
    do {
        n = ::recv(fd_, buffer, size_t(length < 0 ? 0 : length), flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        BlockingFail();
        return -1;
    }
    return int(n);
}

int CSocketBlocking::ReceiveForceLength(void* buffer, int length, int flags, int timeout) {
    if (flags & MSG_OOB) return Receive(buffer, length, flags, timeout);
    if (length <= 0) return 0;
    if (flags & MSG_PEEK) {
        // No more than the receive buffer can hold is waited for: one byte less than its size.
        int capacity = 0;
        int size = int(sizeof capacity);
        if (GetSockOpt(SO_RCVBUF, &capacity, &size) && capacity < length) length = std::max(capacity - 1, 0);
        if (length == 0) return 0;
        // Peeking leaves the bytes where they are, so a readable socket stays readable: each look
        // waits with the time-out for bytes to be there, and looks again shortly until enough are.
        for (;;) {
            if (!WaitFor(POLLIN, SecondsToMs(timeout))) return -1;
            const ssize_t n = ::recv(fd_, buffer, size_t(length), flags);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                BlockingFail();
                return -1;
            }
            if (n == 0 || n >= length) return int(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const bool limited = timeout >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limited ? timeout : 0);
    // The first wait takes the caller's time-out; once bytes came, the next ones must follow
    // within a second, and the whole message within the time-out all the same.
    constexpr int kNextPieceMs = 1000;
    auto* bytes = static_cast<uint8_t*>(buffer);
    int got = 0;
    while (got < length) {
        int wait = MsLeft(limited, deadline);
        if (got > 0) wait = wait < 0 ? kNextPieceMs : std::min(wait, kNextPieceMs);
        if (!WaitFor(POLLIN, wait)) return -1;
        const ssize_t n = ::recv(fd_, bytes + got, size_t(length - got), flags);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            BlockingFail();
            return -1;
        }
        if (n == 0) return 0;
        got += int(n);
    }
    return length;
}

}  // namespace Zov::DC
