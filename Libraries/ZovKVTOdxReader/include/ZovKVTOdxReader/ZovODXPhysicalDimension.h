/*
 * Holds a dimension as seven separate signed integers that operator== can compare. The exponents
 * come in through the protected setters, which serve the loaders, or through ReadObject; other
 * code reads them through the getters. Each setter changes one exponent and leaves the other six
 * as they were.
 */
#pragma once
// PHYSICAL-DIMENSION: the exponents of the seven SI base quantities.

#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"

#include <cstdint>

class CZovODXPhysicalDimension : public CZovODXElementId {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXPhysicalDimension;

    CZovODXPhysicalDimension();
    CZovODXPhysicalDimension& operator=(const CZovODXPhysicalDimension& other);
    ~CZovODXPhysicalDimension() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    int32_t GetLengthExp() const { return m_lengthExp; }
    int32_t GetMassExp() const { return m_massExp; }
    int32_t GetTimeExp() const { return m_timeExp; }
    int32_t GetCurrentExp() const { return m_currentExp; }
    int32_t GetTemperatureExp() const { return m_temperatureExp; }
    int32_t GetMolarAmountExp() const { return m_molarAmountExp; }
    int32_t GetLuminousIntensityExp() const { return m_luminousIntensityExp; }

    // Equal when all seven exponents are; names, IDs and numeric ids do not count.
    bool operator==(const CZovODXPhysicalDimension& other) const;

protected:
    void setLengthExp(int32_t exponent) { m_lengthExp = exponent; }
    void setMassExp(int32_t exponent) { m_massExp = exponent; }
    void setTimeExp(int32_t exponent) { m_timeExp = exponent; }
    void setCurrentExp(int32_t exponent) { m_currentExp = exponent; }
    void setTemperatureExp(int32_t exponent) { m_temperatureExp = exponent; }
    void setMolarAmountExp(int32_t exponent) { m_molarAmountExp = exponent; }
    void setLuminousIntensityExp(int32_t exponent) { m_luminousIntensityExp = exponent; }
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    // Signed, because a quantity in the denominator counts negative: a speed in m/s has length 1
    // and time -1, a force in kg·m/s² has mass 1, length 1 and time -2. With all seven at 0, the
    // state before loading, the dimension is that of a pure number, so an exponent that is not set
    // means the quantity plays no part.
    int32_t m_lengthExp = 0;
    int32_t m_massExp = 0;
    int32_t m_timeExp = 0;
    int32_t m_currentExp = 0;
    int32_t m_temperatureExp = 0;
    int32_t m_molarAmountExp = 0;
    int32_t m_luminousIntensityExp = 0;
};
