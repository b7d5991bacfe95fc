/*
 * Owns one protocol's comparams in an array for access by position and keeps a hash index beside
 * it for lookup by ID. A loader fills the object through the protected setters, or ReadObject
 * restores it from a stream; callers then get non-owning pointers. The index is derived from the
 * array, so the two have to change together.
 */
#pragma once
// COMPARAM-SPEC document: the comparams of one protocol with the DOPs and the unit spec they use.
// The comparams are also indexed by ID.

#include "ZovKVTOdxReader/ZovODXCategory.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXDopBase.h"
#include "ZovKVTOdxReader/ZovODXDopContainer.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXUnitSpec.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Collection/MapChild.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>
#include <string>

class CZovODXComparamSpec : public CZovODXCategory, public IZovODXDopContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXComparamSpec;
    static constexpr uint32_t ID_INDEX_BUCKETS = 23;

    using ComparamList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXComparam>>;

    CZovODXComparamSpec();
    CZovODXComparamSpec(const CZovODXComparamSpec&) = delete;
    CZovODXComparamSpec& operator=(const CZovODXComparamSpec&) = delete;
    ~CZovODXComparamSpec() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Exact and case-sensitive; among comparams with equal IDs the later one.
    virtual Zov::Pointer::CPtrUse<CZovODXComparam> GetComparamById(const std::u16string& id) const;
    // Also reaches comparams hidden from the lookup by ID: with the IDs A, B, A, index 0 gives the
    // first A, while GetComparamById gives the one at index 2.
    virtual Zov::Pointer::CPtrUse<CZovODXComparam> GetComparamByIndex(uint32_t index) const;
    virtual uint32_t GetComparamCount() const;
    Zov::Pointer::CPtrUse<CZovODXUnitSpec> GetUnitSpec() const { return m_unitSpec; }

protected:
    void setDops(const DopList& dops) override;
    // Belongs before the spec is registered with a comparam manager, whose index holds raw
    // pointers to these objects and does not keep them alive.
    void setComparams(const ComparamList& comparams);
    void setUnitSpec(Zov::Pointer::CPtrOwn<CZovODXUnitSpec> unitSpec);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    // Needed after a change of m_comparams; a stale index would answer GetComparamById from the
    // previous set.
    void RebuildIdIndex();

    Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXDopBase>> m_dops;
    Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXComparam>> m_comparams;
    Zov::Collection::CMapIdChild<CZovODXComparam> m_idIndex{ID_INDEX_BUCKETS};
    Zov::Pointer::CPtrOwn<CZovODXUnitSpec> m_unitSpec;
};
