#pragma once
// UNIT-SPEC of a diagnostic layer or comparam spec: its unit groups, units and physical dimensions.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPhysicalDimension.h"
#include "ZovKVTOdxReader/ZovODXUnit.h"
#include "ZovKVTOdxReader/ZovODXUnitGroup.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXUnitSpec : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXUnitSpec;
    template <class T>
    using Owned = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>;
    template <class T>
    using OwnedList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<T>>;

    CZovODXUnitSpec();
    ~CZovODXUnitSpec() override;

    // Each list holds only what the chapter's write marks admit (all of it without marks); a
    // reader keeps only the entries that were written.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    uint32_t GetUnitGroupCount() const;
    Zov::Pointer::CPtrUse<CZovODXUnitGroup> GetUnitGroupByIndex(uint32_t index) const;
    uint32_t GetUnitCount() const;
    Zov::Pointer::CPtrUse<CZovODXUnit> GetUnitByIndex(uint32_t index) const;

protected:
    // Each replaces its list, in list order.
    void setUnitGroups(const OwnedList<CZovODXUnitGroup>& groups);
    void setUnits(const OwnedList<CZovODXUnit>& units);
    void setPhysicalDimensions(const OwnedList<CZovODXPhysicalDimension>& dimensions);
    ZOV_ODX_LOADERS_ARE_FRIENDS;
    // The write marks of a chapter cover the unit spec's contents.
    friend class CZovODXStorage2;

private:
    Owned<CZovODXUnitGroup> m_unitGroups;
    Owned<CZovODXUnit> m_units;
    Owned<CZovODXPhysicalDimension> m_physicalDimensions;
};
