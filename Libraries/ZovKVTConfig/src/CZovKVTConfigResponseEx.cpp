/*
 * Forms a response from the shared message part plus a negative-response flag. Copies own a
 * separate parameter tree, and registration enters the response itself before its parameters. A
 * record holds the id, an array of two texts and then the tree.
 */
#include <ZovKVTConfig/CZovKVTConfigResponseEx.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"

using Zov::Platform::Archive;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigResponseEx, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigResponseEx::CZovKVTConfigResponseEx() = default;

// The default constructor supplies the root that the message base class counts on, then Clone
// replaces it.
CZovKVTConfigResponseEx::CZovKVTConfigResponseEx(const CZovKVTConfigResponseEx& other) : CZovKVTConfigResponseEx() { Clone(other); }

CZovKVTConfigResponseEx::~CZovKVTConfigResponseEx() = default;

CZovKVTConfigResponseEx& CZovKVTConfigResponseEx::operator=(const CZovKVTConfigResponseEx& other) {
    if (&other != this) Clone(other);
    return *this;
}

std::unique_ptr<CZovKVTConfigResponseEx> CZovKVTConfigResponseEx::Clone() const { return std::make_unique<CZovKVTConfigResponseEx>(*this); }

void CZovKVTConfigResponseEx::Clone(const CZovKVTConfigResponseEx& source) {
    if (&source == this) return;
    // Clones the source's tree and makes this response its parent.
    CopyShared(source);
    negResponse_ = source.negResponse_;
}

void CZovKVTConfigResponseEx::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteI64(id_);
        ar.WriteStringArray({odxId_, nameVisible_});
        WriteRoot(ar);
        return;
    }
    id_ = ar.ReadI64();
    auto strings = ar.ReadStringArray();
    // Both texts are moved out below by index, so a shorter array must be refused here.
    ZovKVTConfigDetail::RequireStrings(strings, 2, "response");
    odxId_ = std::move(strings[0]);
    nameVisible_ = std::move(strings[1]);
    ReadRoot(ar);
}

void CZovKVTConfigResponseEx::CreatePtrMap(CZovKVTConfigResponseMap& own, CZovKVTConfigParamMap& params) {
    own.Set(id_, this);
    GetParams()->CreatePtrMap(params);
}
