#pragma once
// LEADING-LENGTH-INFO-TYPE: the value is preceded by a length field of a given bit length.

#include "ZovKVTOdxReader/ZovODXBitLengthContainer.h"
#include "ZovKVTOdxReader/ZovODXDiagCodedType.h"

#include <cstdint>

class CZovODXLeadingLengthInfoType : public CZovODXDiagCodedType, public IZovODXBitLengthContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXLeadingLengthInfoType;

    CZovODXLeadingLengthInfoType();
    CZovODXLeadingLengthInfoType(const CZovODXLeadingLengthInfoType& other);
    CZovODXLeadingLengthInfoType& operator=(const CZovODXLeadingLengthInfoType& other);
    ~CZovODXLeadingLengthInfoType() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Bit length of the leading length field.
    uint32_t GetBitLength() const { return m_bitLength; }

protected:
    void setBitLength(uint32_t bitLength) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    uint32_t m_bitLength = 0;
};
