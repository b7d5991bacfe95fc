// Out-of-line destructors and default notifications: they anchor the interfaces' virtual tables in
// this library, so every library that uses them shares one.
#include <Zov/KVT/Communication/ISocketFactory.h>
#include <Zov/Socket/ISocket.h>
#include <Zov/Socket/ISocketAsync.h>
#include <Zov/Socket/ISocketConnect.h>
#include <Zov/Socket/ISocketEventHandler.h>
#include <Zov/Socket/ISocketServer.h>

namespace Zov::Socket {

ISocketEventHandler::~ISocketEventHandler() = default;
void ISocketEventHandler::OnAccept(int) {}
void ISocketEventHandler::OnClose(int) {}
void ISocketEventHandler::OnConnect(int) {}
void ISocketEventHandler::OnOutOfBandData(int) {}
void ISocketEventHandler::OnReceive(int) {}
void ISocketEventHandler::OnSend(int) {}

ISocketAsync::~ISocketAsync() = default;
ISocket::~ISocket() = default;
ISocketConnect::~ISocketConnect() = default;
ISocketServer::~ISocketServer() = default;

}  // namespace Zov::Socket

namespace Zov::KVT::Communication {
ISocketFactory::~ISocketFactory() = default;
}
