// Session state that the logical channels read from the control channel. Until projects are
// loaded, a session has no project, no ODX files and an empty response cache.
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>

CZovKVTConfigFileEx* CZovKVTControlChannel::GetProject() { return nullptr; }

CZovODXDiagLayerContainer* CZovKVTControlChannel::GetOdxContainer(const std::u16string&) { return nullptr; }

void CZovKVTControlChannel::LockProject() {}

void CZovKVTControlChannel::UnlockProject() {}

uint16_t CZovKVTControlChannel::GetSessionCustomerCode() const { return 0; }

bool CZovKVTControlChannel::GetCachedResponses(const std::u16string&, const std::u16string&, int,
                                               CZovKVTDataStructure*, int64_t, KVTDataResponseList&,
                                               std::u16string& key) {
    key.clear();
    return false;
}

bool CZovKVTControlChannel::GetCachedResponses(const std::u16string&, int64_t, KVTDataResponseList&) {
    return false;
}

bool CZovKVTControlChannel::StoreResponses(const std::u16string&, const KVTDataResponseList&, int64_t) {
    return true;
}

bool CZovKVTControlChannel::LockCacheKey(const std::u16string&) { return true; }

bool CZovKVTControlChannel::UnlockCacheKey(const std::u16string&) { return true; }
