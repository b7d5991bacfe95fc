#include "PortSearch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zov::KVT::Broker {
namespace {

bool CanBind(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // no socket to test with: the launch will tell
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Without SO_REUSEADDR the bind fails while anyone listens on the port, on any address.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool IsPortBlockFree(int base) {
    if (base < 1 || base + kPortsPerInstance - 1 > 0xFFFF) return false;
    for (int port = base; port < base + kPortsPerInstance; ++port)
        if (!CanBind(port)) return false;
    return true;
}

int NextPortBlock(int base) {
    return base + 2 * kPortsPerInstance - 1 > 0xFFFF ? 1 : base + kPortsPerInstance;
}

int FindFreePortBlock(int base) { return FindFreePortBlock(base, IsPortBlockFree); }

int FindFreePortBlock(int base, const std::function<bool(int base)>& isFree) {
    int candidate = base < 1 ? 1 : base;
    // Every block start is visited at most once before the search gives up.
    for (int tries = 0; tries <= 0xFFFF / kPortsPerInstance + 1; ++tries) {
        if (isFree(candidate)) return candidate;
        candidate = NextPortBlock(candidate);
    }
    return 0;
}

}  // namespace Zov::KVT::Broker
