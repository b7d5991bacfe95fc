#pragma once
// The coded (PDU) side of a value: base data type, base type encoding and byte order. Abstract;
// the four DIAG-CODED-TYPE kinds derive from it.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXEnums.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"

#include <cstdint>

class CZovODXDiagCodedType : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDiagCodedType;

    CZovODXDiagCodedType();
    CZovODXDiagCodedType(const CZovODXDiagCodedType& other);
    CZovODXDiagCodedType& operator=(const CZovODXDiagCodedType& other);
    ~CZovODXDiagCodedType() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;

    // True: most significant byte first.
    virtual bool GetIsHighLowByteOrder() const;
    virtual enumEncoding GetBaseTypeEncoding() const;
    virtual enumDataType GetBaseDataType() const;

    // The encoding of a coded type whose BASE-TYPE-ENCODING is absent, derived from its base data type.
    static enumEncoding DefaultEncoding(enumDataType dataType);

protected:
    void setBaseTypeEncoding(enumEncoding encoding);
    void setBaseDataType(enumDataType dataType);
    void setIsHighLowByteOrder(bool highLow);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    enumEncoding m_baseTypeEncoding = ENCODING_NONE;
    enumDataType m_baseDataType = DATATYPE_NONE;
    bool m_isHighLowByteOrder = true;
};
