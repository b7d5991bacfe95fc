/*
 * Implements a parameter node whose children are field items kept under a text key. Copying,
 * storing and registering each handle the base part first and then the items. Destruction goes
 * through the base class's DestroyTree, so nested items are not destroyed recursively.
 */
#include <ZovKVTConfig/CZovKVTConfigParamField.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"

using Zov::Platform::Archive;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigParamField, CZovKVTConfigParamBase, 1, false)

CZovKVTConfigParamField::CZovKVTConfigParamField() = default;

CZovKVTConfigParamField::CZovKVTConfigParamField(const CZovKVTConfigParamField& other) : CZovKVTConfigParamBase() {
    Clone(other);
}

// The items are moved out first, so DestroyTree can flatten whatever lies below them.
CZovKVTConfigParamField::~CZovKVTConfigParamField() {
    std::vector<std::unique_ptr<CZovKVTConfigParamBase>> children;
    items_.TakeAll(children);
    DestroyTree(std::move(children));
}

// Called by DestroyTree to move the items to its list before this node is destroyed.
void CZovKVTConfigParamField::ReleaseChildren(std::vector<std::unique_ptr<CZovKVTConfigParamBase>>& out) { items_.TakeAll(out); }

CZovKVTConfigParamField& CZovKVTConfigParamField::operator=(const CZovKVTConfigParamField& other) {
    if (&other != this) Clone(other);
    return *this;
}

std::unique_ptr<CZovKVTConfigParamField> CZovKVTConfigParamField::Clone() const {
    return std::make_unique<CZovKVTConfigParamField>(*this);
}

void CZovKVTConfigParamField::Clone(const CZovKVTConfigParamField& source) {
    if (&source == this) return;
    CZovKVTConfigParamBase::Clone(source);
    items_.CopyFrom(source.items_);
}

// Overridden so that a copy made through a base pointer is a whole field with its items.
std::unique_ptr<CZovKVTConfigParamBase> CZovKVTConfigParamField::CloneNode() const { return Clone(); }

void CZovKVTConfigParamField::SetParam(std::unique_ptr<CZovKVTConfigParamFieldItem> item, std::u16string_view key) {
    ZovKVTConfigDetail::RequireNotNull(item, "SetParam");
    // The item also remembers its key as its index, so both agree after this call.
    item->SetIndex(std::u16string(key));
    item->SetParent(this);
    items_.Put(std::move(item), key);
}

void CZovKVTConfigParamField::Serialize(Archive& ar) {
    // The base part comes first in the record, so both directions must keep this order.
    CZovKVTConfigParamBase::Serialize(ar);
    if (ar.IsStoring())
        items_.Store(ar);
    else
        items_.Load(ar, this);
}

void CZovKVTConfigParamField::CreatePtrMap(CZovKVTConfigParamMap& params) {
    CZovKVTConfigParamBase::CreatePtrMap(params);
    items_.Register(params);
}
