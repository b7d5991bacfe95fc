#pragma once
// A node of a request's or response's parameter tree; as such, a plain parameter.

#include <memory>
#include <string>
#include <vector>

#include <Zov/Platform/ArchiveSerialClass.h>
#include <ZovKVTConfig/CZovKVTConfigTempData.h>
#include <ZovKVTConfig/ConfigIdMaps.h>

class CZovKVTConfigParamBase : public Zov::Platform::SerialObject, public CZovKVTConfigTempDataContainer {
    ZOV_DECLARE_SERIAL(CZovKVTConfigParamBase)
public:
    CZovKVTConfigParamBase();
    CZovKVTConfigParamBase(const CZovKVTConfigParamBase& other);
    ~CZovKVTConfigParamBase() override;
    CZovKVTConfigParamBase& operator=(const CZovKVTConfigParamBase& other);

    // Record: id, string array [name, visible name]. Loading clears the parent link.
    void Serialize(Zov::Platform::Archive& ar) override;

    // A new node of this node's own class with a copy of its content (see the protected Clone).
    std::unique_ptr<CZovKVTConfigParamBase> Clone() const { return CloneNode(); }

    void SetName(std::u16string name) { name_ = std::move(name); }
    const std::u16string& GetName() const { return name_; }
    // The structured node, field, request or response that holds the node; not owning.
    void SetParent(Zov::Platform::SerialObject* parent) { parent_ = parent; }
    Zov::Platform::SerialObject* GetParent() const { return parent_; }
    void SetNameVisible(std::u16string name) { nameVisible_ = std::move(name); }
    const std::u16string& GetNameVisible() const { return nameVisible_; }

    // Enters the node under its id (when not 0), then its children depth first.
    virtual void CreatePtrMap(CZovKVTConfigParamMap& params);

protected:
    // Copies name, parent link, id and temporary data; not the visible name.
    void Clone(const CZovKVTConfigParamBase& source);
    // Each class answers a node of its own class made by its copy constructor.
    virtual std::unique_ptr<CZovKVTConfigParamBase> CloneNode() const;
    // Hands the node's children over to `out`, leaving it without any; a plain parameter has none.
    virtual void ReleaseChildren(std::vector<std::unique_ptr<CZovKVTConfigParamBase>>& out);
    // Destroys the nodes and everything below them one node at a time, never one call deeper
    // per level: a tree built entry by entry may be far deeper than a thread's stack.
    static void DestroyTree(std::vector<std::unique_ptr<CZovKVTConfigParamBase>> nodes);

private:
    std::u16string name_;
    Zov::Platform::SerialObject* parent_ = nullptr;
    std::u16string nameVisible_;
};
