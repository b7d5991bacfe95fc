#pragma once
// Manager of the status port (base port + 4): tells clients who the runtime is (customer id and
// version).

#include <Zov/KVTDataCollection/Runtime/ZovKVTSessionConnectionManager.h>

#include <string>

class CZovKVTStatusConnectionManager : public CZovKVTSessionConnectionManager {
public:
    CZovKVTStatusConnectionManager(IZovKVTMain* main, unsigned int port,
                                   Zov::KVT::Communication::ISocketFactory* factory, int customerId,
                                   std::u16string version);
    ~CZovKVTStatusConnectionManager() override;
    CZovKVTCommBase* CreateConnection() override;

    int GetCustomerId() const { return m_customerId; }
    const std::u16string& GetVersion() const { return m_version; }

private:
    int m_customerId;
    std::u16string m_version;
};
