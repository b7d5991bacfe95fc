#pragma once
// A request of a configured service, with the root of its parameter tree.

#include <memory>
#include <string>
#include <vector>

#include <Zov/Platform/ArchiveSerialClass.h>
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>
#include <ZovKVTConfig/ConfigIdMaps.h>
#include <ZovKVTConfig/IConfigParamCollection.h>

class CZovKVTConfigServiceEx;

class CZovKVTConfigRequestEx : public Zov::Platform::SerialObject, public IConfigParamCollection {
    ZOV_DECLARE_SERIAL(CZovKVTConfigRequestEx)
public:
    // Holds an empty root linked to the new object.
    CZovKVTConfigRequestEx();
    CZovKVTConfigRequestEx(const CZovKVTConfigRequestEx& other);
    ~CZovKVTConfigRequestEx() override;
    CZovKVTConfigRequestEx& operator=(const CZovKVTConfigRequestEx& other);

    // Record: id, string array [ODX id], bare record of the root node.
    void Serialize(Zov::Platform::Archive& ar) override;

    std::unique_ptr<CZovKVTConfigRequestEx> Clone() const;

    void SetId(int64_t id) { id_ = id; }
    int64_t GetId() const { return id_; }
    void SetParent(CZovKVTConfigServiceEx* parent) { parent_ = parent; }
    CZovKVTConfigServiceEx* GetParent() const { return parent_; }
    void SetODXId(std::u16string odxId) { odxId_ = std::move(odxId); }
    const std::u16string& GetODXId() const { return odxId_; }

    // The operations of the root node.
    void SetParam(std::unique_ptr<CZovKVTConfigParamBase> child, std::u16string_view key);
    CZovKVTConfigParamBase* GetParam(int index) const { return root_->GetParam(index); }
    CZovKVTConfigParamBase* GetParam(std::u16string_view key) const { return root_->GetParam(key); }
    void RemoveParam(std::u16string_view key) { root_->RemoveParam(key); }
    void RemoveParams() { root_->RemoveParams(); }
    int GetParamCount() const { return root_->GetParamCount(); }

    // Display name.
    void SetNameVisible(std::u16string name) { nameVisible_ = std::move(name); }
    const std::u16string& GetNameVisible() const { return nameVisible_; }

    // Enters this object under its id (whatever the id), then the parameter tree.
    void CreatePtrMap(CZovKVTConfigRequestMap& own, CZovKVTConfigParamMap& params);

    CZovKVTConfigParamStruct* GetParams() const override { return root_.get(); }
    void GetParams(std::vector<CZovKVTConfigParamBase*>& out) const override { root_->GetParams(out); }
    void SetParams(std::unique_ptr<CZovKVTConfigParamStruct> root) override;

protected:
    // Copies id, ODX id, visible name, a clone of the root and the parent link.
    void Clone(const CZovKVTConfigRequestEx& source);

private:
    int64_t id_ = 0;
    std::u16string odxId_;
    std::unique_ptr<CZovKVTConfigParamStruct> root_;
    std::u16string nameVisible_;
    CZovKVTConfigServiceEx* parent_ = nullptr;
};
