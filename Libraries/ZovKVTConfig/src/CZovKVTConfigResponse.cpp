/*
 * Keeps an ODX id and a list of parameter ids, which refer to parameters by number instead of
 * owning them.
 */
#include <ZovKVTConfig/CZovKVTConfigResponse.h>

#include <Zov/Platform/Archive.h>

#include "ConfigLists.h"

using Zov::Platform::Archive;
using namespace ZovKVTConfigDetail;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigResponse, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigResponse::CZovKVTConfigResponse() = default;
CZovKVTConfigResponse::~CZovKVTConfigResponse() = default;

// Gives 0 past the end; a negative index throws.
int64_t CZovKVTConfigResponse::GetParamIdByIndex(int index) const {
    return ValueAt(paramIds_, index, "GetParamIdByIndex");
}
void CZovKVTConfigResponse::RemoveParamIdByIndex(int index) { EraseAt(paramIds_, index, "RemoveParamIdByIndex"); }

void CZovKVTConfigResponse::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteStringArray({odxId_});
        ar.WriteI64Array(paramIds_);
        return;
    }
    std::u16string odxId = FirstString(ar.ReadStringArray(), "first-generation response");
    // If this read throws, both members keep their old values, since the text is assigned last.
    paramIds_ = ar.ReadI64Array();
    odxId_ = std::move(odxId);
}
