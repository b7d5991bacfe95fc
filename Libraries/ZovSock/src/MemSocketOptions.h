#pragma once
// Socket options of the in-process sockets. Only the receive buffer size changes behaviour (its
// option value is a fifth of the buffer's size); the other values are stored and reported back.

#include <Zov/Socket/CBuffer.h>

namespace Zov::Socket::Detail {

struct MemSocketOptions {
    int sendBuffer = 0;
    int noDelay = 0;
    int conditionalAccept = 0;
    bool acceptsConditional = false;  // only listening-capable sockets know SO_CONDITIONAL_ACCEPT
};

int SetMemSocketOption(CBuffer& buffer, MemSocketOptions& options, int option, const void* value, int length,
                       int level);
int GetMemSocketOption(CBuffer& buffer, const MemSocketOptions& options, int option, void* value, int* length,
                       int level);

}  // namespace Zov::Socket::Detail
