#pragma once
// What a configured service's request and response share: id, ODX id, display name, the link to
// their service and the root of their parameter tree. Not a stored class of its own: each kind
// writes its own record and calls the helpers below for the shared fields.

#include <memory>
#include <string>
#include <vector>

#include <Zov/Platform/ArchiveSerialClass.h>
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>
#include <ZovKVTConfig/IConfigParamCollection.h>

class CZovKVTConfigServiceEx;

class CZovKVTConfigMessageEx : public Zov::Platform::SerialObject, public IConfigParamCollection {
public:
    ~CZovKVTConfigMessageEx() override;

    void SetId(int64_t id) { id_ = id; }
    int64_t GetId() const { return id_; }
    void SetParent(CZovKVTConfigServiceEx* parent) { parent_ = parent; }
    CZovKVTConfigServiceEx* GetParent() const { return parent_; }
    void SetODXId(std::u16string odxId) { odxId_ = std::move(odxId); }
    const std::u16string& GetODXId() const { return odxId_; }

    // Display name.
    void SetNameVisible(std::u16string name) { nameVisible_ = std::move(name); }
    const std::u16string& GetNameVisible() const { return nameVisible_; }

    // The operations of the root node.
    void SetParam(std::unique_ptr<CZovKVTConfigParamBase> child, std::u16string_view key);
    CZovKVTConfigParamBase* GetParam(int index) const { return root_->GetParam(index); }
    CZovKVTConfigParamBase* GetParam(std::u16string_view key) const { return root_->GetParam(key); }
    void RemoveParam(std::u16string_view key) { root_->RemoveParam(key); }
    void RemoveParams() { root_->RemoveParams(); }
    int GetParamCount() const { return root_->GetParamCount(); }

    CZovKVTConfigParamStruct* GetParams() const override { return root_.get(); }
    void GetParams(std::vector<CZovKVTConfigParamBase*>& out) const override { root_->GetParams(out); }
    void SetParams(std::unique_ptr<CZovKVTConfigParamStruct> root) override;

protected:
    // Holds an empty root linked to the new object.
    CZovKVTConfigMessageEx();

    // Copies id, ODX id, visible name, a clone of the root and the parent link.
    void CopyShared(const CZovKVTConfigMessageEx& source);

    // The bare record of the root node.
    void WriteRoot(Zov::Platform::Archive& ar) const;
    // A new root is held before it reads, so a failed load leaves a usable (partial) tree.
    void ReadRoot(Zov::Platform::Archive& ar);

    // The shared fields as the records hold them.
    int64_t id_ = 0;
    std::u16string odxId_;
    std::u16string nameVisible_;

private:
    std::unique_ptr<CZovKVTConfigParamStruct> root_;
    CZovKVTConfigServiceEx* parent_ = nullptr;
};
