#pragma once
// A status connection: answers identity requests (802) with the runtime's customer id and
// version (803); SocketClose (605) is answered and, after kSocketClosePause, ends the connection
// (one that has not started its session pauses by a timer, without holding the accepting thread).

#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>

#include <string>

class CZovKVTStatusCommunication : public CZovKVTCommBase {
public:
    CZovKVTStatusCommunication(Zov::KVT::Communication::ISocketFactory* factory, int customerId,
                               std::u16string version);
    ~CZovKVTStatusCommunication() override;
    void OnRequestIdentity(const IdentityRequestMessage& message) override;
    void fn_OnSocketCloseMessage() override;

private:
    int m_customerId;
    std::u16string m_version;
};
