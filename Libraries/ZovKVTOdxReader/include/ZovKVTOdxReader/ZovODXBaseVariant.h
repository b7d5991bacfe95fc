#pragma once
// BASE-VARIANT layer: lists the ECU variants that derive from it, in the order their inheritance
// was built (once per parent ref that leads here), so the engine can identify the variant of a
// connected ECU.

#include "ZovKVTOdxReader/ZovODXDiagLayer.h"

#include "Zov/Collection/Array.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXEcuVariant;

class CZovODXBaseVariant : public CZovODXDiagLayer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXBaseVariant;

    CZovODXBaseVariant();
    ~CZovODXBaseVariant() override;

    // Own level: version 1, the ECU variants' count and numeric ids (0 for an empty entry), then
    // the layer.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual uint32_t GetECUVariantCount();
    // Empty at or past the count, and before PostProcess of a read base variant.
    virtual Zov::Pointer::CPtrUse<CZovODXEcuVariant> GetECUVariantByIndex(uint32_t index);
    // Appends, without looking for duplicates.
    void AddECUVariant(Zov::Pointer::CPtrUse<CZovODXEcuVariant> ecuVariant);

    // The ECU variants read first, then the layer's references.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;

private:
    // Stored numeric ids and, after PostProcess or AddECUVariant, the variants (same count).
    Zov::Collection::CArray<uint32_t, uint32_t> m_ecuVariantIds;
    Zov::Collection::CArray<Zov::Pointer::CPtrUse<CZovODXEcuVariant>> m_ecuVariants;
};
