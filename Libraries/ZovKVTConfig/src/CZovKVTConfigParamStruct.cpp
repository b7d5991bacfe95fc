/*
 * Implements the parameter node that owns child nodes under text keys, the building block of
 * nested parameter trees. Children are reached through their base class, so copying relies on the
 * virtual CloneNode and destruction on ReleaseChildren. Storing, loading and registering handle
 * the node's own data before its children.
 */
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"

using Zov::Platform::Archive;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigParamStruct, CZovKVTConfigParamBase, 1, false)

CZovKVTConfigParamStruct::CZovKVTConfigParamStruct() = default;

CZovKVTConfigParamStruct::CZovKVTConfigParamStruct(const CZovKVTConfigParamStruct& other)
    : CZovKVTConfigParamBase() {
    Clone(other);
}

// Children are taken out before destruction so that deep trees are not unwound recursively. For a
// node already emptied by DestroyTree the list is empty and the call ends at once.
CZovKVTConfigParamStruct::~CZovKVTConfigParamStruct() {
    std::vector<std::unique_ptr<CZovKVTConfigParamBase>> children;
    children_.TakeAll(children);
    DestroyTree(std::move(children));
}

void CZovKVTConfigParamStruct::ReleaseChildren(std::vector<std::unique_ptr<CZovKVTConfigParamBase>>& out) { children_.TakeAll(out); }

CZovKVTConfigParamStruct& CZovKVTConfigParamStruct::operator=(const CZovKVTConfigParamStruct& other) {
    if (&other != this) Clone(other);
    return *this;
}

// CloneNode picks the dynamic type, so a field item stays a field item. The cast holds only while
// overrides in derived classes return a struct or a type derived from it.
std::unique_ptr<CZovKVTConfigParamStruct> CZovKVTConfigParamStruct::Clone() const {
    return std::unique_ptr<CZovKVTConfigParamStruct>(static_cast<CZovKVTConfigParamStruct*>(CloneNode().release()));
}

void CZovKVTConfigParamStruct::Clone(const CZovKVTConfigParamStruct& source) {
    if (&source == this) return;
    CZovKVTConfigParamBase::Clone(source);
    children_.CopyFrom(source.children_);
}

std::unique_ptr<CZovKVTConfigParamBase> CZovKVTConfigParamStruct::CloneNode() const {
    return std::make_unique<CZovKVTConfigParamStruct>(*this);
}

void CZovKVTConfigParamStruct::SetParam(std::unique_ptr<CZovKVTConfigParamBase> child, std::u16string_view key) {
    ZovKVTConfigDetail::RequireNotNull(child, "SetParam");
    // Set before Put, because the move leaves child empty.
    child->SetParent(this);
    children_.Put(std::move(child), key);
}

void CZovKVTConfigParamStruct::Serialize(Archive& ar) {
    CZovKVTConfigParamBase::Serialize(ar);
    if (ar.IsStoring())
        children_.Store(ar);
    else
        children_.Load(ar, this);
}

// The node registers itself first, then the walk goes on into its children.
void CZovKVTConfigParamStruct::CreatePtrMap(CZovKVTConfigParamMap& params) {
    CZovKVTConfigParamBase::CreatePtrMap(params);
    children_.Register(params);
}
