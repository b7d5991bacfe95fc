#pragma once
// The listening end of an in-process port.

#include <cstdint>

namespace Zov::Socket {

class ISocketConnect;

class ISocketServer {
public:
    virtual ~ISocketServer();
    virtual uint32_t GetPort() = 0;
    virtual bool AddConnection(ISocketConnect* connecting) = 0;
};

}  // namespace Zov::Socket
