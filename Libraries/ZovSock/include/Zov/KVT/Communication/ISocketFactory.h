#pragma once
// Makes the event-driven sockets of a transport (TCP or in process) for protocol connections.

#include <Zov/Socket/ISocketAsync.h>

namespace Zov::KVT::Communication {

class ISocketFactory {
public:
    virtual ~ISocketFactory();
    // A new socket that the caller owns and deletes through its virtual destructor.
    virtual Zov::Socket::ISocketAsync* CreateSocketAsync() = 0;
};

}  // namespace Zov::KVT::Communication
