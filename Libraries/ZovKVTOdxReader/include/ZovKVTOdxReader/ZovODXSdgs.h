/*
 * Gathers groups in two stages: addSdg takes them in while the XML element is being loaded, and
 * finalizeLoading moves them into place when it ends. Count and index access are meant for the
 * time after that step.
 */
#pragma once
// SDGS: the top-level special data groups of one element.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXSdg.h"
#include "ZovKVTOdxReader/ZovODXSdgContainer.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>
#include <memory>

class CZovODXSdgs : public CZovODXBase, public IZovODXSdgContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXSdgs;
    using Groups = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXSdg>>;
    using GroupList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXSdg>>;

    CZovODXSdgs();
    // Not copyable; elements that need the same groups share one object through CPtrOwn, as
    // CZovODXSdgsContainer does.
    CZovODXSdgs(const CZovODXSdgs&) = delete;
    CZovODXSdgs& operator=(const CZovODXSdgs&) = delete;
    ~CZovODXSdgs() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    uint32_t GetSdgCount() const;
    Zov::Pointer::CPtrUse<CZovODXSdg> GetSdgByIndex(uint32_t index) const;

protected:
    void addSdg(Zov::Pointer::CPtrOwn<CZovODXSdg> sdg) override;
    void finalizeLoading() override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Groups m_sdgs;
    // Groups added but not yet moved to m_sdgs; null in a new object, so code must check it before
    // use.
    std::unique_ptr<GroupList> m_pending;
};
