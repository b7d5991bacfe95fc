#pragma once
// One end of an in-process connection: the peer pushes bytes straight into this end's buffer.

namespace Zov::Socket {

class ISocketConnect {
public:
    virtual ~ISocketConnect();
    virtual bool ConnectTo(ISocketConnect* peer) = 0;
    virtual bool DisconnectFrom(ISocketConnect* peer) = 0;
    // Called by the peer to deliver bytes; returns the count taken or -1.
    virtual int PushData(const void* data, int length, int timeout) = 0;
    virtual bool SwitchConnection(ISocketConnect* oldPeer, ISocketConnect* newPeer) = 0;
    virtual bool GetRawData(char* buffer, int& length) = 0;
    virtual int MergeRawData(char* data, int length) = 0;
};

}  // namespace Zov::Socket
