/*
 * Holds the id, texts and parameter tree that requests and responses share. The root struct exists
 * from construction on and gives way only to a non-null one, so the methods use it unchecked. Each
 * new root is given this message as its parent.
 */
#include <ZovKVTConfig/CZovKVTConfigMessageEx.h>

#include <Zov/Platform/Archive.h>

using Zov::Platform::Archive;

CZovKVTConfigMessageEx::CZovKVTConfigMessageEx() : root_(std::make_unique<CZovKVTConfigParamStruct>()) {
    root_->SetParent(this);
}

CZovKVTConfigMessageEx::~CZovKVTConfigMessageEx() = default;

void CZovKVTConfigMessageEx::CopyShared(const CZovKVTConfigMessageEx& source) {
    if (&source == this) return;
    id_ = source.id_;
    odxId_ = source.odxId_;
    nameVisible_ = source.nameVisible_;
    root_ = source.root_->Clone();
    // The clone carries the source root's parent, so it must be pointed here.
    root_->SetParent(this);
    parent_ = source.parent_;
}

void CZovKVTConfigMessageEx::WriteRoot(Archive& ar) const { root_->Serialize(ar); }

void CZovKVTConfigMessageEx::ReadRoot(Archive& ar) {
    root_ = std::make_unique<CZovKVTConfigParamStruct>();
    root_->Serialize(ar);
    // Loading resets the root's parent to null, so this comes after it.
    root_->SetParent(this);
}

void CZovKVTConfigMessageEx::SetParam(std::unique_ptr<CZovKVTConfigParamBase> child, std::u16string_view key) {
    root_->SetParam(std::move(child), key);
}

void CZovKVTConfigMessageEx::SetParams(std::unique_ptr<CZovKVTConfigParamStruct> root) {
    if (!root) return;
    root_ = std::move(root);
    root_->SetParent(this);
}
