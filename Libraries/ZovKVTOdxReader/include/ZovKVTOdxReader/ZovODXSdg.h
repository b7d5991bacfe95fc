#pragma once
// SDG: a special data group with an optional caption and its SDs and nested SDGs in document order.

#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXSd.h"
#include "ZovKVTOdxReader/ZovODXSdBase.h"
#include "ZovKVTOdxReader/ZovODXSdgCaption.h"
#include "ZovKVTOdxReader/ZovODXSdgContainer.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>
#include <memory>

class CZovODXSdg : public CZovODXSdBase, public IZovODXSdgContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXSdg;
    using Children = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXSdBase>>;
    using ChildList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXSdBase>>;

    CZovODXSdg();
    CZovODXSdg(const CZovODXSdg&) = delete;
    CZovODXSdg& operator=(const CZovODXSdg&) = delete;
    ~CZovODXSdg() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    uint32_t GetSdBaseCount() const;
    // An SD or an SDG; empty at or past the count.
    Zov::Pointer::CPtrUse<CZovODXSdBase> GetSdBaseByIndex(uint32_t index) const;
    Zov::Pointer::CPtrUse<CZovODXSdgCaption> GetCaption() const { return m_caption; }

protected:
    void setSdgCaption(Zov::Pointer::CPtrOwn<CZovODXSdgCaption> caption);
    // Items and groups are collected in document order until finalizeLoading.
    void addSd(Zov::Pointer::CPtrOwn<CZovODXSd> sd);
    void addSdg(Zov::Pointer::CPtrOwn<CZovODXSdg> sdg) override;
    // Replaces the children by what was added (nothing added: no children).
    void finalizeLoading() override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    void addChild(Zov::Pointer::CPtrOwn<CZovODXSdBase> child);

    Children m_children;
    Zov::Pointer::CPtrOwn<CZovODXSdgCaption> m_caption;
    std::unique_ptr<ChildList> m_pending;
};
