#include "RequestListener.h"

#include "RequestStream.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zov::KVT::Broker {
namespace {

using namespace Zov::KVT::CommLayer;

constexpr int kSendTimeoutMs = 5000;

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kSendTimeoutMs) <= 0) return false;
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

}  // namespace

CRequestListener::CRequestListener(CInstanceRegistry& registry, std::chrono::milliseconds clientIdle)
    : registry_(registry), clientIdle_(clientIdle) {}

CRequestListener::~CRequestListener() { Stop(); }

bool CRequestListener::Start(const std::string& address, unsigned port, std::string& error) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (listenFd_ < 0 || ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 256) != 0 ||
        ::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        Stop();
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    stopping_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void CRequestListener::Stop() {
    stopping_ = true;
    if (wakeFds_[1] >= 0) (void)!::write(wakeFds_[1], "x", 1);
    if (acceptThread_.joinable()) acceptThread_.join();
    registry_.Cancel();
    {
        // Clients blocked in a receive or send see their socket shut down; each client's thread
        // moves itself to the finished list as it ends. Every step of a client is bounded by its
        // own time-out, and the registry's waits end on the cancel.
        std::unique_lock guard(clientsLock_);
        for (int fd : clientFds_) ::shutdown(fd, SHUT_RDWR);
        while (!clients_.empty()) {
            clientsChanged_.wait_for(guard, std::chrono::milliseconds(500));
            for (int fd : clientFds_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : finished_) t.join();
        finished_.clear();
    }
    for (int* fd : {&listenFd_, &wakeFds_[0], &wakeFds_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void CRequestListener::AcceptLoop() {
    while (!stopping_) {
        {
            // At most kMaxClients are served; further connections wait in the backlog.
            std::unique_lock guard(clientsLock_);
            for (auto& t : finished_) t.join();
            finished_.clear();
            if (clients_.size() >= size_t(kMaxClients)) {
                clientsChanged_.wait_for(guard, std::chrono::milliseconds(200));
                continue;
            }
        }
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(p, 2, 1000) <= 0) continue;
        if (p[1].revents) break;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        const int buffer = 0x40000;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        std::lock_guard guard(clientsLock_);
        clientFds_.push_back(fd);
        clients_.emplace_back();
        auto self = std::prev(clients_.end());
        *self = std::thread([this, fd, self] {
            Serve(fd);
            std::lock_guard done(clientsLock_);
            clientFds_.remove(fd);
            ::close(fd);
            finished_.splice(finished_.end(), clients_, self);
            clientsChanged_.notify_all();
        });
    }
}

void CRequestListener::Serve(int fd) {
    CRequestReader reader;
    std::vector<RequestKVT_DCMessage> requests;
    uint8_t chunk[8192];
    while (!stopping_) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(clientIdle_.count()));
        if (ready == 0) return;  // silent for too long
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        requests.clear();
        const bool open = reader.Add(chunk, size_t(n), requests);
        for (const auto& request : requests) Answer(fd, request);
        if (!open) return;
    }
}

void CRequestListener::Answer(int fd, const RequestKVT_DCMessage& request) {
    int port = 0;
    const bool customerFits = request.customerNumber >= INT32_MIN && request.customerNumber <= INT32_MAX;
    if (customerFits) registry_.FindOrStart(&port, int(request.customerNumber), NormalizedVersion(request.version), true);
    ResponseKVT_DCMessage response;
    response.port = port;
    SendAll(fd, Encode(ByteOrder::LittleEndian, response));
}

}  // namespace Zov::KVT::Broker
