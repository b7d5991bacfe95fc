// A loopback port held by a listening socket, as another program's server would hold it: for
// tests of what a program does when a port it wants is taken.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace Zov::TestSupport {

class ListeningPort {
public:
    explicit ListeningPort(uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 4) == 0;
    }
    ~ListeningPort() {
        if (m_fd >= 0) ::close(m_fd);
    }
    ListeningPort(const ListeningPort&) = delete;
    ListeningPort& operator=(const ListeningPort&) = delete;

    // False when the port could not be taken (another program holds it).
    bool Listening() const { return m_listening; }

private:
    int m_fd;
    bool m_listening = false;
};

}  // namespace Zov::TestSupport
