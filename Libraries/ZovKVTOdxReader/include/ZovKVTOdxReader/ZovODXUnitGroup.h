#pragma once
// UNIT-GROUP: a category and the units it refers to.

#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXEnums.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXUnit.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXUnitGroup : public CZovODXElementId, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXUnitGroup;
    using IdList = Zov::Collection::CListSimple<uint32_t>;

    CZovODXUnitGroup();
    ~CZovODXUnitGroup() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // COUNTRY until a CATEGORY is given.
    enumGroupCategory GetCategory() const { return m_category; }
    uint32_t GetUnitCount() const;
    // Meaningful after PostProcess; empty at or past the count.
    Zov::Pointer::CPtrUse<CZovODXUnit> GetUnitByIndex(uint32_t index) const;

    // Resolves every unit reference, in list order; the failure flag is left unchanged.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    void setCategory(enumGroupCategory category);
    // UNIT-REFS while loading: the targets' numeric ids, in order; replaces the list.
    void setUnitRefs(const IdList& numericIds);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    // Own choice: a group built without CATEGORY reads as COUNTRY, the value any unknown text gets.
    enumGroupCategory m_category = GROUP_COUNTRY;
    Zov::Collection::CArray<Zov::Pointer::CPtrUse<CZovODXUnit>> m_units;
    // The stored numbers behind m_units, entry for entry.
    Zov::Collection::CArray<uint32_t, uint32_t> m_unitIds;
};
