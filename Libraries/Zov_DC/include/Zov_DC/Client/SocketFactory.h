#pragma once
// Which kind of socket a connection to the runtime gets: TCP to a runtime of its own, or the
// in-process memory socket when the runtime runs inside this process.

#include <Zov/DC/CSocketBlocking.h>
#include <Zov/Socket/CMemSocket.h>
#include <Zov/Socket/ISocket.h>

#include <memory>

namespace Zov::DC {

class ISocketFactory {
public:
    virtual ~ISocketFactory() = default;
    virtual std::unique_ptr<Zov::Socket::ISocket> CreateSocket() = 0;
};

template <class Socket>
class CSocketFactory : public ISocketFactory {
public:
    std::unique_ptr<Zov::Socket::ISocket> CreateSocket() override { return std::make_unique<Socket>(); }
};

using CTcpSocketFactory = CSocketFactory<CSocketBlocking>;
using CMemSocketFactory = CSocketFactory<Zov::Socket::CMemSocket>;

}  // namespace Zov::DC
