#pragma once
// DYNAMIC-LENGTH-FIELD: as many items as a number in the PDU says; the items start at an offset
// after that number.

#include "ZovKVTOdxReader/ZovODXBitPositionContainer.h"
#include "ZovKVTOdxReader/ZovODXBytePositionContainer.h"
#include "ZovKVTOdxReader/ZovODXDataObjectPropRefContainer.h"
#include "ZovKVTOdxReader/ZovODXField.h"

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXDataObjectProp;

class CZovODXDynamicLengthField : public CZovODXField,
                                  public IZovODXBytePositionContainer,
                                  public IZovODXBitPositionContainer,
                                  public IZovODXDataObjectPropRefContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDynamicLengthField;

    CZovODXDynamicLengthField();
    CZovODXDynamicLengthField& operator=(const CZovODXDynamicLengthField& other);
    ~CZovODXDynamicLengthField() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }
    IZovODXBytePositionContainer* AsBytePositionContainer() override { return this; }
    IZovODXBitPositionContainer* AsBitPositionContainer() override { return this; }

    virtual uint32_t GetOffset() const;
    // Where the number of items is and how it is coded.
    virtual uint32_t GetDetermineNumOfItemsBytePosition() const;
    virtual uint32_t GetDetermineNumOfItemsBitPosition() const;
    virtual Zov::Pointer::CPtrUse<CZovODXDataObjectProp> GetDetermineNumOfItemsDop() const;
    // Numeric id of the number's DOP (0: none), as read or set and written to the stream.
    uint32_t GetDetermineNumOfItemsDopId() const;

    // The field's references, then the number's DOP.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;

protected:
    void setOffset(uint32_t offset) { m_offset = offset; }
    // The number's position (no flag: the number always has one).
    void setBytePosition(uint32_t bytePosition) override;
    void setBitPosition(uint32_t bitPosition) override;
    void setDataObjectPropRef(uint32_t numericId) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    uint32_t m_offset = 0;
    uint32_t m_numOfItemsBytePosition = 0;
    uint32_t m_numOfItemsBitPosition = 0;
    CZovODXNumericRef<CZovODXDataObjectProp> m_numOfItemsDop;
};
