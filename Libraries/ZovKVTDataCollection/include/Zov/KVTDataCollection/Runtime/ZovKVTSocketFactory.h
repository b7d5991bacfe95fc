#pragma once
// The socket factory of a transport: each call makes a new socket of type TSocket, owned by the
// caller (null when it cannot be allocated).

#include <Zov/KVT/Communication/ISocketFactory.h>

#include <new>

namespace Zov::KVT::Communication {

template <class TSocket>
class CSocketFactory : public ISocketFactory {
public:
    Zov::Socket::ISocketAsync* CreateSocketAsync() override {
        TSocket* socket = new (std::nothrow) TSocket();
        return socket;
    }
};

}  // namespace Zov::KVT::Communication
