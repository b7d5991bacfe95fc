#include <Zov/KVTDataCollection/Runtime/ZovKVTPingConnectionManager.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTPingChannel.h>

#include <new>

CZovKVTPingConnectionManager::~CZovKVTPingConnectionManager() { Shutdown(); }

CZovKVTThreadChannel* CZovKVTPingConnectionManager::NewChannel() {
    return new (std::nothrow) CZovKVTPingChannel(m_pFactory);
}
