#pragma once
// Manager of the ping port (base port + 5): each accepted client is a ping session of its own on
// a thread of its own, which keeps its application's control session alive.

#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadConnectionManager.h>

class CZovKVTPingConnectionManager : public CZovKVTThreadConnectionManager {
public:
    using CZovKVTThreadConnectionManager::CZovKVTThreadConnectionManager;
    ~CZovKVTPingConnectionManager() override;

protected:
    CZovKVTThreadChannel* NewChannel() override;
};
