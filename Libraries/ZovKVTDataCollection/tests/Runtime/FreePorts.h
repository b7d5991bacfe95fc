#pragma once
// A base port whose block of loopback ports is free now, chosen at random so that parallel test
// runs do not meet, and below the system's ephemeral range so that sockets bound to port 0
// elsewhere cannot take them meanwhile; 0 when none was found. The block is the runtime's six
// ports and the one after them, which a run of the run script gives its SLCAN bridge.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>

namespace KVTTest {

inline constexpr int kPortBlock = 7;

inline bool LoopbackPortFree(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return free;
}

// The first port of the system's ephemeral range.
inline int EphemeralPortStart() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    if (!(range >> low) || low < 12000) low = 32768;
    return low;
}

inline uint16_t FreeBasePort() {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(10000, EphemeralPortStart() - kPortBlock);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto base = uint16_t(pick(random));
        bool free = true;
        for (int i = 0; i < kPortBlock && free; ++i) free = LoopbackPortFree(uint16_t(base + i));
        if (free) return base;
    }
    return 0;
}

// A free base port whose block does not overlap the block from `other`; 0 when none was found.
inline uint16_t FreeBasePortApartFrom(uint16_t other) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const uint16_t base = FreeBasePort();
        if (base != 0 && (base + kPortBlock <= other || base >= other + kPortBlock)) return base;
    }
    return 0;
}

}  // namespace KVTTest
