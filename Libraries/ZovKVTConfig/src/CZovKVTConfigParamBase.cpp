/*
 * Provides the common part of the nodes in a parameter tree: id, names, a parent pointer and
 * temporary data. Derived classes extend copying, serialization and registration by calling these
 * versions first. CloneNode and ReleaseChildren let code that holds only base pointers copy or
 * take apart a tree.
 */
#include <ZovKVTConfig/CZovKVTConfigParamBase.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"

using Zov::Platform::Archive;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigParamBase, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigParamBase::CZovKVTConfigParamBase() = default;

CZovKVTConfigParamBase::CZovKVTConfigParamBase(const CZovKVTConfigParamBase& other)
    : Zov::Platform::SerialObject(), CZovKVTConfigTempDataContainer() {
    Clone(other);
}

CZovKVTConfigParamBase::~CZovKVTConfigParamBase() = default;

CZovKVTConfigParamBase& CZovKVTConfigParamBase::operator=(const CZovKVTConfigParamBase& other) {
    if (&other != this) Clone(other);
    return *this;
}

// The parent is copied too, so a copy points at the source's parent until its new owner sets
// another.
void CZovKVTConfigParamBase::Clone(const CZovKVTConfigParamBase& source) {
    if (&source == this) return;
    name_ = source.name_;
    parent_ = source.parent_;
    CZovKVTConfigTempDataContainer::clone(source);
}

std::unique_ptr<CZovKVTConfigParamBase> CZovKVTConfigParamBase::CloneNode() const {
    return std::make_unique<CZovKVTConfigParamBase>(*this);
}

// A plain node has no children to hand over.
void CZovKVTConfigParamBase::ReleaseChildren(std::vector<std::unique_ptr<CZovKVTConfigParamBase>>&) {}

// Uses a list instead of recursion, so a deep tree can't exhaust the call stack. With A and B,
// where B holds C, the order is B, C, A. The nodes must not be null.
void CZovKVTConfigParamBase::DestroyTree(std::vector<std::unique_ptr<CZovKVTConfigParamBase>> nodes) {
    while (!nodes.empty()) {
        std::unique_ptr<CZovKVTConfigParamBase> node = std::move(nodes.back());
        nodes.pop_back();
        node->ReleaseChildren(nodes);
        // Destroyed here, without children left to destroy.
    }
}

void CZovKVTConfigParamBase::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteI64(GetId());
        ar.WriteStringArray({name_, nameVisible_});
        return;
    }
    SetId(ar.ReadI64());
    auto names = ar.ReadStringArray();
    ZovKVTConfigDetail::RequireStrings(names, 2, "parameter node");
    name_ = std::move(names[0]);
    nameVisible_ = std::move(names[1]);
    // The archive holds no parent; the owner sets it after loading.
    parent_ = nullptr;
}

// Id 0 counts as no id, so such a node is left out of the map.
void CZovKVTConfigParamBase::CreatePtrMap(CZovKVTConfigParamMap& params) {
    if (GetId() != 0) params.Set(GetId(), this);
}
