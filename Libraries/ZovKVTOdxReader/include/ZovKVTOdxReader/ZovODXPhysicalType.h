/*
 * A small copyable value object with three independent settings, filled by the protected setters
 * or by ReadObject. The getters are virtual, so a derived class can answer with something other
 * than the stored fields.
 */
#pragma once
// PHYSICAL-TYPE: base data type, precision and display radix of a physical value.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXEnums.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"

#include <cstdint>

class CZovODXPhysicalType : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXPhysicalType;

    CZovODXPhysicalType();
    CZovODXPhysicalType(const CZovODXPhysicalType& other);
    CZovODXPhysicalType& operator=(const CZovODXPhysicalType& other);
    ~CZovODXPhysicalType() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual uint32_t GetPrecision() const;
    virtual enumRadix GetDisplayRadix() const;
    virtual enumDataType GetBaseDataType() const;

protected:
    void setPrecision(uint32_t precision);
    void setDisplayRadix(enumRadix radix);
    void setBaseDataType(enumDataType dataType);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    uint32_t m_precision = 0;
    // Concerns only how a number is shown: 31 appears as 1F in hexadecimal, yet the value stays
    // 31.
    enumRadix m_displayRadix = RADIX_DEC;
    // Stays DATATYPE_NONE until a type is set.
    enumDataType m_baseDataType = DATATYPE_NONE;
};
