#pragma once
// A base port whose block of loopback ports is free now and kept for this process, chosen at
// random below the system's ephemeral range so that sockets bound to port 0 elsewhere cannot take
// them meanwhile; 0 when none was found. The block is the runtime's six ports and the one after
// them, which a run of the run script gives its SLCAN bridge.
//
// Blocks free now are not enough: tests run in parallel processes, and two that picked
// overlapping blocks before either bound them would meet (one runtime refuses to start, or a
// client greets the other's server). So blocks lie on a grid of their own size, and a process
// keeps each block it was given by binding an abstract Unix socket named after it: no other
// process (nor a later call of this one) is given the block while it lives, and the kernel frees
// the name when the process (and any child it forked without exec) ends, leaving nothing behind.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>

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

inline constexpr int kFirstBlockPort = 10000;

// Keeps the block from `base` for the rest of this process; false when another process (or this
// one) keeps it already. The socket is never closed: it is the reservation.
inline bool KeepPortBlock(uint16_t base) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const std::string name = "zov-test-port-block-" + std::to_string(base);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    name.copy(a.sun_path + 1, sizeof a.sun_path - 1);  // sun_path[0] == 0: the abstract namespace
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), length) == 0) return true;
    ::close(fd);
    return false;
}

inline uint16_t FreeBasePort() {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(0, (EphemeralPortStart() - kFirstBlockPort) / kPortBlock - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto base = uint16_t(kFirstBlockPort + pick(random) * kPortBlock);
        // Kept before its ports are tried: a try binds them for a moment, which would fail a
        // server of the process that keeps the block binding them then. A block whose ports
        // something else holds stays kept, unused.
        if (!KeepPortBlock(base)) continue;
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
