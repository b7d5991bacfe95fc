// The trace and status managers: each only makes its port's connection.
#include <Zov/KVTDataCollection/Runtime/ZovKVTStatusCommunication.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTStatusConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceCommunication.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceConnectionManager.h>

#include <new>

// Shutdown runs while this class is still whole; in a base destructor, virtual calls would no
// longer reach it.
CZovKVTTraceConnectionManager::~CZovKVTTraceConnectionManager() { Shutdown(); }

CZovKVTCommBase* CZovKVTTraceConnectionManager::CreateConnection() {
    // Gives null when memory runs out, but an exception from the constructor still passes through.
    return new (std::nothrow) CZovKVTTraceCommunication(m_pFactory);
}

// Customer id and version are only stored here, to be given to each connection that
// CreateConnection makes.
CZovKVTStatusConnectionManager::CZovKVTStatusConnectionManager(IZovKVTMain* main, unsigned int port,
                                                               Zov::KVT::Communication::ISocketFactory* factory,
                                                               int customerId, std::u16string version)
    : CZovKVTSessionConnectionManager(main, port, factory), m_customerId(customerId), m_version(std::move(version)) {}

CZovKVTStatusConnectionManager::~CZovKVTStatusConnectionManager() { Shutdown(); }

CZovKVTCommBase* CZovKVTStatusConnectionManager::CreateConnection() {
    // The version is passed from the member and not moved, since later connections need it too.
    return new (std::nothrow) CZovKVTStatusCommunication(m_pFactory, m_customerId, m_version);
}
