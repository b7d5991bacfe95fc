#pragma once
// Receiver of an event-driven socket's notifications. Each call carries the Winsock error of the
// event (0 for none). All operations do nothing by default, so a receiver overrides only what it
// handles.

namespace Zov::Socket {

class ISocketEventHandler {
public:
    virtual ~ISocketEventHandler();
    virtual void OnAccept(int error);
    virtual void OnClose(int error);
    virtual void OnConnect(int error);
    virtual void OnOutOfBandData(int error);
    virtual void OnReceive(int error);
    virtual void OnSend(int error);
};

}  // namespace Zov::Socket
