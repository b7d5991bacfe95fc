#pragma once
// UNIT: display name, conversion from SI (factor and offset, each optional) and the physical
// dimension it measures.

#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPhysicalDimension.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <optional>
#include <string>

class CZovODXUnit : public CZovODXElementId, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXUnit;

    CZovODXUnit();
    // A copy holds a factor and offset of its own (present with the same values, or absent).
    CZovODXUnit& operator=(const CZovODXUnit& other);
    ~CZovODXUnit() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    const std::u16string& GetDisplayName() const { return m_displayName; }
    // Null when absent; valid while the unit lives and the value is unchanged.
    const double* GetFactorSiToUnit() const { return m_factorSiToUnit ? &*m_factorSiToUnit : nullptr; }
    const double* GetOffseSiToUnit() const { return m_offsetSiToUnit ? &*m_offsetSiToUnit : nullptr; }
    // Meaningful after PostProcess.
    Zov::Pointer::CPtrUse<CZovODXPhysicalDimension> GetPhysicalDimension() const { return m_physicalDimension; }
    // Numeric id of the physical dimension (0: none), as read or set and written to the stream.
    uint32_t GetPhysicalDimensionId() const { return m_physicalDimensionId; }

    // Resolves the physical dimension; the failure flag is left unchanged.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    void setDisplayName(const CZovODXText& displayName);
    // Each makes its value present.
    void setFactorSiToUnit(double factor);
    void setOffsetSiToUnit(double offset);
    // PHYSICAL-DIMENSION-REF while loading: the target's numeric id, resolved by PostProcess.
    void setPhysicalDimension(uint32_t numericId);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXText m_displayName;
    std::optional<double> m_factorSiToUnit;
    std::optional<double> m_offsetSiToUnit;
    Zov::Pointer::CPtrUse<CZovODXPhysicalDimension> m_physicalDimension;
    uint32_t m_physicalDimensionId = 0;
};
