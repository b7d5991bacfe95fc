/*
 * Keeps a service as plain values: an ODX id, a file index, a net number and the ids of its
 * responses. Responses are referred to by id and not owned.
 */
#include <ZovKVTConfig/CZovKVTConfigService.h>

#include <Zov/Platform/Archive.h>

#include "ConfigLists.h"

using Zov::Platform::Archive;
using namespace ZovKVTConfigDetail;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigService, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigService::CZovKVTConfigService() = default;
CZovKVTConfigService::~CZovKVTConfigService() = default;

// Past the end the result is 0; a negative index throws.
int64_t CZovKVTConfigService::GetResponseIdByIndex(int index) const {
    return ValueAt(responseIds_, index, "GetResponseIdByIndex");
}
void CZovKVTConfigService::RemoveResponseIdByIndex(int index) {
    EraseAt(responseIds_, index, "RemoveResponseIdByIndex");
}

void CZovKVTConfigService::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteStringArray({odxId_});
        ar.WriteI32(odxFileIndex_);
        ar.WriteU32(net_);
        ar.WriteI64Array(responseIds_);
        return;
    }
    // The values wait in locals until the last read has succeeded, so a truncated record changes
    // no member.
    std::u16string odxId = FirstString(ar.ReadStringArray(), "first-generation service");
    const int32_t odxFileIndex = ar.ReadI32();
    const uint32_t net = ar.ReadU32();
    responseIds_ = ar.ReadI64Array();
    odxId_ = std::move(odxId);
    odxFileIndex_ = odxFileIndex;
    net_ = net;
}
