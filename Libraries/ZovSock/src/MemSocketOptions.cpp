/*
 * Sets and reads integer options of sockets that have no kernel socket behind them. Both functions
 * check the option first, then the caller's pointer and length, and return 1, or 0 with the
 * thread's last socket error set. The receive buffer size is not kept among the stored options: a
 * set resizes the buffer itself, and a get works back from its size.
 */
#include "MemSocketOptions.h"

#include <Zov/Socket/SocketErrors.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

namespace Zov::Socket::Detail {

namespace {

constexpr int kReceiveBufferFactor = 5;

int OptionFail(int error) {
    SetLastSocketError(error);
    return 0;
}

// The stored value an option names, or null when the option is not one of ours.
const int* Stored(const MemSocketOptions& options, int option, int level) {
    if (level == SOL_SOCKET && option == SO_SNDBUF) return &options.sendBuffer;
    // Without acceptsConditional this falls through to null, which both callers turn into
    // WSAENOPROTOOPT.
    if (level == SOL_SOCKET && option == SO_CONDITIONAL_ACCEPT && options.acceptsConditional)
        return &options.conditionalAccept;
    if (level == IPPROTO_TCP && option == TCP_NODELAY) return &options.noDelay;
    return nullptr;
}

}  // namespace

int SetMemSocketOption(CBuffer& buffer, MemSocketOptions& options, int option, const void* value, int length,
                       int level) {
    const bool receiveBuffer = level == SOL_SOCKET && option == SO_RCVBUF;
    if (!receiveBuffer && !Stored(options, option, level)) return OptionFail(WSAENOPROTOOPT);
    if (length != int(sizeof(int)) || !value) return OptionFail(WSAEFAULT);
    int v;
    std::memcpy(&v, value, sizeof v);
    if (receiveBuffer) {
        // An empty buffer could never take a byte; a size beyond 31 bits is not representable.
        const int64_t size = int64_t(v) * kReceiveBufferFactor;
        // The 64-bit product cannot overflow before this check: 8192 gives 40960 and passes,
        // 429496730 gives 2147483650 and is refused.
        if (v <= 0 || size > INT32_MAX) return OptionFail(WSAEINVAL);
        if (!buffer.SetSize(uint32_t(size))) return OptionFail(WSAENOBUFS);
        return 1;
    }
    *const_cast<int*>(Stored(options, option, level)) = v;
    return 1;
}

int GetMemSocketOption(CBuffer& buffer, const MemSocketOptions& options, int option, void* value, int* length,
                       int level) {
    const bool receiveBuffer = level == SOL_SOCKET && option == SO_RCVBUF;
    const int* stored = Stored(options, option, level);
    if (!receiveBuffer && !stored) return OptionFail(WSAENOPROTOOPT);
    if (!value || !length || *length < int(sizeof(int))) return OptionFail(WSAEFAULT);
    // stored may be null for the receive buffer, so it is read only on the other branch.
    const int v = receiveBuffer ? int(buffer.GetSize() / kReceiveBufferFactor) : *stored;
    std::memcpy(value, &v, sizeof v);
    *length = int(sizeof(int));
    return 1;
}

}  // namespace Zov::Socket::Detail
