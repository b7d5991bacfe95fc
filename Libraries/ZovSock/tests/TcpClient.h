/*
 * The constructor connects at once and keeps the outcome for Connected instead of throwing. Send
 * and Receive then use the one descriptor, which the object owns until Close or its destructor.
 */
#pragma once
// A blocking loopback client for tests, with time-outs on every call.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

class TcpClient {
public:
    explicit TcpClient(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval timeout{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // Set before connect, because on Linux the send time-out bounds the connect as well.
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~TcpClient() { Close(); }

    bool Connected() const { return connected_; }
    bool Send(const std::vector<uint8_t>& bytes) {
        // A partial send counts as a failure. MSG_NOSIGNAL turns a vanished peer into an error
        // instead of a SIGPIPE that would end the test process.
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Exactly n bytes, or fewer when the peer closed or the time-out passed.
    std::vector<uint8_t> Receive(size_t n) {
        std::vector<uint8_t> out(n);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = recv(fd_, out.data() + got, n - got, 0);
            if (r <= 0) break;
            got += size_t(r);
        }
        out.resize(got);
        return out;
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        // Makes a second Close, such as the destructor's, do nothing instead of closing a reused
        // descriptor number.
        fd_ = -1;
    }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};
