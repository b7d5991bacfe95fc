#include <Zov/DC/CSocketBlocking.h>

#include <Zov/Socket/SocketErrors.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace Zov::DC {
namespace {

using Zov::Socket::SetLastSocketError;
using Zov::Socket::SocketErrorFromErrno;

int Fail() {
    SetLastSocketError(SocketErrorFromErrno(errno));
    return 0;
}

int TimeoutMs(int seconds) { return seconds < 0 ? -1 : seconds > 2'000'000 ? 2'000'000'000 : seconds * 1000; }

}  // namespace

CSocketBlocking::~CSocketBlocking() { Close(); }

int CSocketBlocking::Create(unsigned port, int type, const char* address) {
    Close();
    fd_ = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return Fail();
    if (port != 0 || address != nullptr) {
        if (!Bind(port, address)) {
            const int error = Zov::Socket::GetLastSocketError();
            Close();
            SetLastSocketError(error);
            return 0;
        }
    }
    return 1;
}

void CSocketBlocking::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int CSocketBlocking::Bind(const sockaddr* address, int length) {
    if (address == nullptr || length <= 0) {
        SetLastSocketError(Zov::Socket::WSAEFAULT);
        return 0;
    }
    return ::bind(fd_, address, socklen_t(length)) == 0 ? 1 : Fail();
}

int CSocketBlocking::Bind(unsigned port, const char* dottedAddress) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (dottedAddress != nullptr && *dottedAddress != '\0' && ::inet_pton(AF_INET, dottedAddress, &a.sin_addr) != 1) {
        SetLastSocketError(Zov::Socket::WSAEINVAL);
        return 0;
    }
    return Bind(reinterpret_cast<const sockaddr*>(&a), int(sizeof a));
}

int CSocketBlocking::Connect(const sockaddr* address, int length) {
    if (address == nullptr || length <= 0) {
        SetLastSocketError(Zov::Socket::WSAEFAULT);
        return 0;
    }
    int r;
    do {
        r = ::connect(fd_, address, socklen_t(length));
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 1 : Fail();
}

int CSocketBlocking::Connect(const char* host, unsigned port, int timeoutSeconds) {
    if (host == nullptr || *host == '\0') {
        SetLastSocketError(Zov::Socket::WSAEINVAL);
        return 0;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, host, &a.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
            SetLastSocketError(Zov::Socket::WSAEINVAL);
            return 0;
        }
        a.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    // Connect without blocking so that the time-out holds, then return to blocking mode.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return Fail();
    int r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (r != 0 && errno == EINPROGRESS) {
        if (!WaitFor(POLLOUT, timeoutSeconds)) {
            ::fcntl(fd_, F_SETFL, flags);
            return 0;
        }
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
        errno = error;
        r = error == 0 ? 0 : -1;
    }
    const int saved = errno;
    ::fcntl(fd_, F_SETFL, flags);
    errno = saved;
    return r == 0 ? 1 : Fail();
}

int CSocketBlocking::SetSockOpt(int option, const void* value, int length, int level) {
    return ::setsockopt(fd_, level, option, value, socklen_t(length)) == 0 ? 1 : Fail();
}

int CSocketBlocking::GetSockOpt(int option, void* value, int* length, int level) {
    if (length == nullptr) {
        SetLastSocketError(Zov::Socket::WSAEFAULT);
        return 0;
    }
    socklen_t len = socklen_t(*length);
    if (::getsockopt(fd_, level, option, value, &len) != 0) return Fail();
    *length = int(len);
    return 1;
}

bool CSocketBlocking::WaitFor(short events, int timeoutSeconds) {
    if (fd_ < 0) {
        SetLastSocketError(Zov::Socket::WSAENOTSOCK);
        return false;
    }
    pollfd p{fd_, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, TimeoutMs(timeoutSeconds));
        if (n > 0) return true;
        if (n == 0) {
            SetLastSocketError(Zov::Socket::WSAEINTR);
            return false;
        }
        if (errno != EINTR) {
            Fail();
            return false;
        }
    }
}

int CSocketBlocking::Send(const void* data, int length, int flags, int timeoutSeconds) {
    if (!WaitFor(POLLOUT, timeoutSeconds)) return -1;
    const ssize_t n = ::send(fd_, data, size_t(length < 0 ? 0 : length), flags | MSG_NOSIGNAL);
    if (n < 0) {
        Fail();
        return -1;
    }
    return int(n);
}

int CSocketBlocking::Receive(void* data, int length, int flags, int timeoutSeconds) {
    if (!WaitFor(POLLIN, timeoutSeconds)) return -1;
    const ssize_t n = ::recv(fd_, data, size_t(length < 0 ? 0 : length), flags);
    if (n < 0) {
        Fail();
        return -1;
    }
    return int(n);
}

int CSocketBlocking::ReceiveForceLength(void* data, int length, int flags, int timeoutSeconds) {
    if (flags & MSG_OOB) return Receive(data, length, flags, timeoutSeconds);
    if (flags & MSG_PEEK) {
        int buffer = 0;
        int size = int(sizeof buffer);
        if (GetSockOpt(SO_RCVBUF, &buffer, &size) && buffer > 1 && length > buffer - 1) length = buffer - 1;
        // Peeking does not consume, so a readable socket stays readable: the time-out counts
        // from the last time more bytes were seen.
        int seen = -1;
        auto lastProgress = std::chrono::steady_clock::now();
        for (;;) {
            const int n = Receive(data, length, flags, timeoutSeconds);
            if (n <= 0 || n >= length) return n;
            if (n > seen) {
                seen = n;
                lastProgress = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastProgress >= std::chrono::seconds(timeoutSeconds)) {
                SetLastSocketError(Zov::Socket::WSAEINTR);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    auto* bytes = static_cast<uint8_t*>(data);
    int got = 0;
    while (got < length) {
        const int n = Receive(bytes + got, length - got, flags, timeoutSeconds);
        if (n <= 0) return n;
        got += n;
    }
    return length;
}

}  // namespace Zov::DC
