#pragma once
// RESERVED parameter: a gap of a given bit length, filled with a coded value when sent.

#include "ZovKVTOdxReader/ZovODXBitLengthContainer.h"
#include "ZovKVTOdxReader/ZovODXCodedValueContainer.h"
#include "ZovKVTOdxReader/ZovODXDiagCodedType.h"
#include "ZovKVTOdxReader/ZovODXDiagCodedTypeContainer.h"
#include "ZovKVTOdxReader/ZovODXPositionableParam.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXReserved : public CZovODXPositionableParam,
                        public IZovODXDiagCodedTypeContainer,
                        public IZovODXBitLengthContainer,
                        public IZovODXCodedValueContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXReserved;

    CZovODXReserved();
    // The coded type is shared with the source, not cloned.
    CZovODXReserved& operator=(const CZovODXReserved& other);
    ~CZovODXReserved() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }
    IZovODXCodedValueContainer* AsCodedValueContainer() override { return this; }

    // The coded type's base data type; DATATYPE_NONE without a coded type.
    enumDataType fn_GetDiagCodedType() const override;
    virtual Zov::Pointer::CPtrUse<CZovODXDiagCodedType> GetDiagCodedType() const;
    virtual std::u16string GetCodedValue() const;
    virtual uint32_t GetBitLength() const;

protected:
    void setDiagCodedType(Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> codedType) override;
    void setBitLength(uint32_t bitLength) override;
    void setCodedValue(const CZovODXText& codedValue) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXText m_codedValue;
    uint32_t m_bitLength = 0;
    Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> m_diagCodedType;
};
