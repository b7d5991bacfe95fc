#include <ZovKVTConfig/CZovKVTConfigResponseEx.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"

using Zov::Platform::Archive;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigResponseEx, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigResponseEx::CZovKVTConfigResponseEx() : root_(std::make_unique<CZovKVTConfigParamStruct>()) { root_->SetParent(this); }

CZovKVTConfigResponseEx::CZovKVTConfigResponseEx(const CZovKVTConfigResponseEx& other) : CZovKVTConfigResponseEx() { Clone(other); }

CZovKVTConfigResponseEx::~CZovKVTConfigResponseEx() = default;

CZovKVTConfigResponseEx& CZovKVTConfigResponseEx::operator=(const CZovKVTConfigResponseEx& other) {
    if (&other != this) Clone(other);
    return *this;
}

std::unique_ptr<CZovKVTConfigResponseEx> CZovKVTConfigResponseEx::Clone() const { return std::make_unique<CZovKVTConfigResponseEx>(*this); }

void CZovKVTConfigResponseEx::Clone(const CZovKVTConfigResponseEx& source) {
    if (&source == this) return;
    id_ = source.id_;
    odxId_ = source.odxId_;
    nameVisible_ = source.nameVisible_;
    negResponse_ = source.negResponse_;
    root_ = source.root_->Clone();
    root_->SetParent(this);
    parent_ = source.parent_;
}

void CZovKVTConfigResponseEx::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteI64(id_);
        ar.WriteStringArray({odxId_, nameVisible_});
        root_->Serialize(ar);
        return;
    }
    id_ = ar.ReadI64();
    auto strings = ar.ReadStringArray();
    ZovKVTConfigDetail::RequireStrings(strings, 2, "response");
    odxId_ = std::move(strings[0]);
    nameVisible_ = std::move(strings[1]);
    // The new root is held before it reads, so a failed load leaves a usable (partial) tree.
    root_ = std::make_unique<CZovKVTConfigParamStruct>();
    root_->Serialize(ar);
    root_->SetParent(this);
}

void CZovKVTConfigResponseEx::SetParam(std::unique_ptr<CZovKVTConfigParamBase> child, std::u16string_view key) {
    root_->SetParam(std::move(child), key);
}

void CZovKVTConfigResponseEx::SetParams(std::unique_ptr<CZovKVTConfigParamStruct> root) {
    if (!root) return;
    root_ = std::move(root);
    root_->SetParent(this);
}

void CZovKVTConfigResponseEx::CreatePtrMap(CZovKVTConfigResponseMap& own, CZovKVTConfigParamMap& params) {
    own.Set(id_, this);
    root_->CreatePtrMap(params);
}
