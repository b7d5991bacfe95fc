/*
 * Adds copying, storage and registration to the shared message part to form a request. A record
 * holds the id, an array with one text and then the parameter tree, and loading must follow that
 * order.
 */
#include <ZovKVTConfig/CZovKVTConfigRequestEx.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"

using Zov::Platform::Archive;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigRequestEx, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigRequestEx::CZovKVTConfigRequestEx() = default;

// Goes through the default constructor so that the message has a root before the content is
// copied.
CZovKVTConfigRequestEx::CZovKVTConfigRequestEx(const CZovKVTConfigRequestEx& other) : CZovKVTConfigRequestEx() { Clone(other); }

CZovKVTConfigRequestEx::~CZovKVTConfigRequestEx() = default;

CZovKVTConfigRequestEx& CZovKVTConfigRequestEx::operator=(const CZovKVTConfigRequestEx& other) {
    if (&other != this) Clone(other);
    return *this;
}

std::unique_ptr<CZovKVTConfigRequestEx> CZovKVTConfigRequestEx::Clone() const { return std::make_unique<CZovKVTConfigRequestEx>(*this); }

// The shared copy clones the parameter tree and already handles copying onto itself.
void CZovKVTConfigRequestEx::Clone(const CZovKVTConfigRequestEx& source) { CopyShared(source); }

void CZovKVTConfigRequestEx::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteI64(id_);
        ar.WriteStringArray({odxId_});
        WriteRoot(ar);
        return;
    }
    id_ = ar.ReadI64();
    auto strings = ar.ReadStringArray();
    ZovKVTConfigDetail::RequireStrings(strings, 1, "request");
    odxId_ = std::move(strings[0]);
    ReadRoot(ar);
}

void CZovKVTConfigRequestEx::CreatePtrMap(CZovKVTConfigRequestMap& own, CZovKVTConfigParamMap& params) {
    // Registered even with id 0, unlike a parameter node.
    own.Set(id_, this);
    GetParams()->CreatePtrMap(params);
}
