#pragma once
// Manager of the trace port (base port + 2): clients' trace texts go into the error log.

#include <Zov/KVTDataCollection/Runtime/ZovKVTSessionConnectionManager.h>

class CZovKVTTraceConnectionManager : public CZovKVTSessionConnectionManager {
public:
    using CZovKVTSessionConnectionManager::CZovKVTSessionConnectionManager;
    ~CZovKVTTraceConnectionManager() override;
    CZovKVTCommBase* CreateConnection() override;
};
