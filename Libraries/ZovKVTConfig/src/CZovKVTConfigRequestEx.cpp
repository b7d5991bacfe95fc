#include <ZovKVTConfig/CZovKVTConfigRequestEx.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"

using Zov::Platform::Archive;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigRequestEx, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigRequestEx::CZovKVTConfigRequestEx() : root_(std::make_unique<CZovKVTConfigParamStruct>()) { root_->SetParent(this); }

CZovKVTConfigRequestEx::CZovKVTConfigRequestEx(const CZovKVTConfigRequestEx& other) : CZovKVTConfigRequestEx() { Clone(other); }

CZovKVTConfigRequestEx::~CZovKVTConfigRequestEx() = default;

CZovKVTConfigRequestEx& CZovKVTConfigRequestEx::operator=(const CZovKVTConfigRequestEx& other) {
    if (&other != this) Clone(other);
    return *this;
}

std::unique_ptr<CZovKVTConfigRequestEx> CZovKVTConfigRequestEx::Clone() const { return std::make_unique<CZovKVTConfigRequestEx>(*this); }

void CZovKVTConfigRequestEx::Clone(const CZovKVTConfigRequestEx& source) {
    if (&source == this) return;
    id_ = source.id_;
    odxId_ = source.odxId_;
    nameVisible_ = source.nameVisible_;
    root_ = source.root_->Clone();
    root_->SetParent(this);
    parent_ = source.parent_;
}

void CZovKVTConfigRequestEx::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteI64(id_);
        ar.WriteStringArray({odxId_});
        root_->Serialize(ar);
        return;
    }
    id_ = ar.ReadI64();
    auto strings = ar.ReadStringArray();
    ZovKVTConfigDetail::RequireStrings(strings, 1, "request");
    odxId_ = std::move(strings[0]);
    // The new root is held before it reads, so a failed load leaves a usable (partial) tree.
    root_ = std::make_unique<CZovKVTConfigParamStruct>();
    root_->Serialize(ar);
    root_->SetParent(this);
}

void CZovKVTConfigRequestEx::SetParam(std::unique_ptr<CZovKVTConfigParamBase> child, std::u16string_view key) {
    root_->SetParam(std::move(child), key);
}

void CZovKVTConfigRequestEx::SetParams(std::unique_ptr<CZovKVTConfigParamStruct> root) {
    if (!root) return;
    root_ = std::move(root);
    root_->SetParent(this);
}

void CZovKVTConfigRequestEx::CreatePtrMap(CZovKVTConfigRequestMap& own, CZovKVTConfigParamMap& params) {
    own.Set(id_, this);
    root_->CreatePtrMap(params);
}
