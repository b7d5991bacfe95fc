#include <Zov/KVT/Communication/CSocketMfcImpl.h>

#include "SocketWatch.h"

#include <Zov/Platform/Text.h>
#include <Zov/Platform/ThreadMessage.h>
#include <Zov/Socket/SocketErrors.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

using namespace Zov::Socket;
using Zov::Socket::Detail::PollEntry;
using Zov::Socket::Detail::SocketWatch;

namespace Zov::KVT::Communication {

namespace {

constexpr const char* kListenAddressVariable = "ZOV_LISTEN_ADDRESS";

int Fail(int error) {
    SetLastSocketError(error);
    return 0;
}

int FailFromErrno() { return Fail(SocketErrorFromErrno(errno)); }

// The IPv4 address to bind: the caller's, else the configured default, else loopback.
bool ResolveBindAddress(const char16_t* address, in_addr& out) {
    std::string text;
    if (address && *address) {
        text = Zov::Platform::Utf16ToUtf8(address);
    } else if (const char* configured = std::getenv(kListenAddressVariable); configured && *configured) {
        text = configured;
    } else {
        out.s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    text = std::string(Zov::Platform::TrimBlanks(std::string_view(text)));
    if (Zov::Platform::EqualsNoCase(std::string_view(text), std::string_view("localhost"))) {
        out.s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    return inet_pton(AF_INET, text.c_str(), &out) == 1;
}

// One descriptor kept in reserve for the process's listening sockets: when none is left for a
// waiting client, the reserve is let go to take that client and close it at once. The client
// learns of the refusal instead of waiting unanswered, and the listener is not reported
// readable again and again for the same client.
std::mutex g_spareLock;
int g_spare = -1;  // under g_spareLock

void ReserveSpareDescriptor() {
    std::lock_guard<std::mutex> guard(g_spareLock);
    if (g_spare < 0) g_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Takes the waiting client with the reserve and closes it; false when that found no descriptor
// either (no reserve, or another thread took the freed number meanwhile).
bool RefuseWithSpareDescriptor(int listening) {
    std::lock_guard<std::mutex> guard(g_spareLock);
    if (g_spare < 0) g_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (g_spare < 0) return false;
    close(g_spare);
    const int client = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    const int error = errno;
    if (client >= 0) close(client);
    g_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return client >= 0 || (error != EMFILE && error != ENFILE);
}

// Whether a descriptor lies among the process's last kDescriptorReserve ones (an eighth of a
// smaller limit). Descriptors are handed out lowest number first, so every number below it is in
// use.
bool InDescriptorReserve(int fd) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    const rlim_t reserve = std::min<rlim_t>(CSocketMfcImpl::kDescriptorReserve, limit.rlim_cur / 8);
    return rlim_t(fd) + reserve >= limit.rlim_cur;
}

bool IsListening(int fd) {
    int listening = 0;
    socklen_t length = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

}  // namespace

CSocketMfcImpl::CSocketMfcImpl() = default;

CSocketMfcImpl::~CSocketMfcImpl() {
    m_handler = nullptr;
    Close();
}

void CSocketMfcImpl::SetEventHandler(ISocketEventHandler* handler) { m_handler = handler; }

unsigned int CSocketMfcImpl::GetHandle() const { return m_fd < 0 ? INVALID_SOCKET : unsigned(m_fd); }

bool CSocketMfcImpl::Register(bool listening) {
    Unregister();
    PollEntry entry;
    entry.fd = m_fd;
    // Notifications reach the calling thread through its socket dispatch.
    AttachHandle(CAsyncSocketEx::GetHandle(), this, 0);
    entry.handle = CAsyncSocketEx::GetHandle();
    entry.selected = m_events;
    entry.listening = listening;
    m_watch = SocketWatch::ForThisThread();
    if (m_watch) {
        m_pollId = m_watch->Register(entry);
        return true;
    }
    if (Zov::Platform::CurrentThreadId() == 0) return true;
    KillAttachedSocket();
    return false;
}

void CSocketMfcImpl::Modify(const std::function<void(PollEntry&)>& change) {
    if (m_watch) m_watch->Modify(m_pollId, change);
}

void CSocketMfcImpl::Unregister() {
    if (m_watch) m_watch->Unregister(m_pollId);
    m_watch.reset();
    m_pollId = 0;
    // Notifications already posted for the socket are dropped.
    KillAttachedSocket();
}

int CSocketMfcImpl::Create(unsigned int port, int type, long events, const char16_t* address) {
    if (m_fd >= 0) return Fail(WSAEINVAL);
    if (port > 0xFFFF) return Fail(WSAEINVAL);
    in_addr bindAddress{};
    if (!ResolveBindAddress(address, bindAddress)) return Fail(WSAEADDRNOTAVAIL);
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return FailFromErrno();
    // A runtime restarted on its ports must not wait for connections of its previous run.
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(port));
    local.sin_addr = bindAddress;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int error = SocketErrorFromErrno(errno);
        close(fd);
        return Fail(error);
    }
    m_fd = fd;
    if (!Register(false)) {
        Close();
        return Fail(WSAEMFILE);
    }
    return AsyncSelect(events);
}

void CSocketMfcImpl::Close() {
    Unregister();
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_events = 0;
}

int CSocketMfcImpl::Send(const void* data, int length, int flags) {
    if (m_fd < 0) {
        SetLastSocketError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    if (length < 0 || (length > 0 && !data)) {
        SetLastSocketError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    const ssize_t sent = send(m_fd, data, size_t(length), flags | MSG_NOSIGNAL);
    if (sent >= 0) return int(sent);
    const int error = SocketErrorFromErrno(errno);
    // A full socket raises the send notification again once it has room.
    if (error == WSAEWOULDBLOCK) Modify([](PollEntry& e) { e.writeArmed = true; });
    SetLastSocketError(error);
    return SOCKET_ERROR;
}

int CSocketMfcImpl::Receive(void* buffer, int length, int flags) {
    if (m_fd < 0) {
        SetLastSocketError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    if (length < 0 || (length > 0 && !buffer)) {
        SetLastSocketError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    const ssize_t received = recv(m_fd, buffer, size_t(length), flags);
    const int savedErrno = errno;
    // Every receive re-arms the read (and out-of-band) notification.
    Modify([](PollEntry& e) {
        e.readArmed = true;
        e.oobArmed = true;
    });
    if (received >= 0) return int(received);
    SetLastSocketError(SocketErrorFromErrno(savedErrno));
    return SOCKET_ERROR;
}

int CSocketMfcImpl::AsyncSelect(long events) {
    if (m_fd < 0) return Fail(WSAENOTSOCK);
    m_events = events;
    // Selecting notifications makes the socket non-blocking, as with Winsock.
    if (events != 0) {
        const int fl = fcntl(m_fd, F_GETFL);
        if (fl < 0 || fcntl(m_fd, F_SETFL, fl | O_NONBLOCK) != 0) return FailFromErrno();
    }
    Modify([events](PollEntry& e) { e.selected = events; });
    return 1;
}

int CSocketMfcImpl::Accept(ISocketAsync* target, sockaddr* address, int* addressLength) {
    auto* tcpTarget = dynamic_cast<CSocketMfcImpl*>(target);
    if (!tcpTarget || tcpTarget == this) return Fail(WSAENOTSOCK);
    if (m_fd < 0) return Fail(WSAENOTSOCK);
    if (tcpTarget->m_fd >= 0) return Fail(WSAEISCONN);
    socklen_t length = addressLength ? socklen_t(*addressLength) : 0;
    const int fd = accept4(m_fd, address, address ? &length : nullptr, SOCK_CLOEXEC);
    const int savedErrno = errno;
    if (fd < 0 && (savedErrno == EMFILE || savedErrno == ENFILE)) {
        // No descriptor for the client: refused at once, or, without a reserve, the listener rests
        // a moment (re-armed now, the same client would be reported again at once, for ever).
        if (RefuseWithSpareDescriptor(m_fd))
            Modify([](PollEntry& e) { e.acceptArmed = true; });
        else if (m_watch)
            m_watch->PauseAccept(m_pollId);
        return Fail(SocketErrorFromErrno(savedErrno));
    }
    Modify([](PollEntry& e) { e.acceptArmed = true; });
    if (fd < 0) return Fail(SocketErrorFromErrno(savedErrno));
    if (InDescriptorReserve(fd)) {
        // The last descriptors stay with the connections already taken (their threads' watch
        // sets, the bus stack, files): this client is refused at once.
        close(fd);
        return Fail(WSAEMFILE);
    }
    if (addressLength) *addressLength = int(length);
    // The accepted socket takes over the listening socket's notifications, on the calling thread.
    tcpTarget->m_fd = fd;
    if (!tcpTarget->Register(false)) {
        tcpTarget->Close();
        return Fail(WSAEMFILE);
    }
    if (!tcpTarget->AsyncSelect(m_events)) {
        const int error = GetLastSocketError();
        tcpTarget->Close();
        return Fail(error);
    }
    return 1;
}

int CSocketMfcImpl::Listen(int backlog) {
    if (m_fd < 0) return Fail(WSAENOTSOCK);
    if (listen(m_fd, backlog) != 0) return FailFromErrno();
    ReserveSpareDescriptor();
    Modify([](PollEntry& e) {
        e.listening = true;
        e.acceptArmed = true;
    });
    return 1;
}

int CSocketMfcImpl::Attach(unsigned int handle, long events) {
    if (m_fd >= 0) return Fail(WSAEISCONN);
    if (handle == INVALID_SOCKET || handle > unsigned(INT32_MAX)) return Fail(WSAENOTSOCK);
    const int fd = int(handle);
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return Fail(WSAENOTSOCK);
    m_fd = fd;
    if (!Register(IsListening(fd))) return Fail(WSAEMFILE);
    return AsyncSelect(events);
}

bool CSocketMfcImpl::HasPeerClosed() const {
    if (m_fd < 0) return false;
    pollfd peer{m_fd, POLLRDHUP, 0};
    return poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool CSocketMfcImpl::HasPeerReset() const {
    if (m_fd < 0) return false;
    pollfd peer{m_fd, 0, 0};
    return poll(&peer, 1, 0) > 0 && (peer.revents & (POLLHUP | POLLERR)) != 0;
}

unsigned int CSocketMfcImpl::Detach() {
    // Notifications already on their way to the old thread are dropped with the registration.
    Unregister();
    const unsigned int handle = GetHandle();
    m_fd = -1;
    m_events = 0;
    return handle;
}

int CSocketMfcImpl::SetSockOpt(int option, const void* value, int length, int level) {
    if (m_fd < 0) return Fail(WSAENOTSOCK);
    if (length < 0) return Fail(WSAEFAULT);
    if (setsockopt(m_fd, level, option, value, socklen_t(length)) != 0) return FailFromErrno();
    return 1;
}

int CSocketMfcImpl::ShutDown() {
    if (m_fd < 0) return Fail(WSAENOTSOCK);
    if (shutdown(m_fd, SHUT_RDWR) != 0) return FailFromErrno();
    return 1;
}

int CSocketMfcImpl::IOCtl(long command, unsigned long* argument) {
    if (m_fd < 0) return Fail(WSAENOTSOCK);
    if (!argument) return Fail(WSAEFAULT);
    if (command == long(FIONBIO)) {
        int on = *argument != 0;
        if (!on && m_events != 0) return Fail(WSAEINVAL);  // notifications need a non-blocking socket
        if (ioctl(m_fd, FIONBIO, &on) != 0) return FailFromErrno();
        return 1;
    }
    if (command == long(FIONREAD)) {
        int available = 0;
        if (ioctl(m_fd, FIONREAD, &available) != 0) return FailFromErrno();
        *argument = unsigned(available);
        return 1;
    }
    return Fail(WSAEINVAL);
}

int CSocketMfcImpl::GetSockName(sockaddr* address, int* addressLength) {
    if (m_fd < 0) return Fail(WSAENOTSOCK);
    if (!address || !addressLength || *addressLength < 0) return Fail(WSAEFAULT);
    socklen_t length = socklen_t(*addressLength);
    if (getsockname(m_fd, address, &length) != 0) return FailFromErrno();
    *addressLength = int(length);
    return 1;
}

void CSocketMfcImpl::Notify(long event, int error) {
    ISocketEventHandler* handler = m_handler;
    if (!handler) return;
    switch (event) {
    case FD_READ: handler->OnReceive(error); break;
    case FD_WRITE: handler->OnSend(error); break;
    case FD_OOB: handler->OnOutOfBandData(error); break;
    case FD_ACCEPT: handler->OnAccept(error); break;
    case FD_CONNECT: handler->OnConnect(error); break;
    case FD_CLOSE: handler->OnClose(error); break;
    default: break;
    }
}

}  // namespace Zov::KVT::Communication

