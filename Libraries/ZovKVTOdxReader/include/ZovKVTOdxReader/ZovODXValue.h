#pragma once
// VALUE parameter: a value the caller supplies (or its physical default), coded by a DOP given by
// reference or by short name. The engine also makes short-lived ones that stand for a
// multiplexer's switch key, the selected case's structure or a table row's structure.

#include "ZovKVTOdxReader/ZovODXDopBase.h"
#include "ZovKVTOdxReader/ZovODXDopRefContainer.h"
#include "ZovKVTOdxReader/ZovODXDopSnrefContainer.h"
#include "ZovKVTOdxReader/ZovODXNumericRef.h"
#include "ZovKVTOdxReader/ZovODXPhysicalDefaultValueContainer.h"
#include "ZovKVTOdxReader/ZovODXPositionableParam.h"

#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <memory>
#include <string>

class CZovODXCase;
class CZovODXDiagLayer;
class CZovODXSwitchKey;
class CZovODXTableRow;

class CZovODXValue : public CZovODXPositionableParam,
                     public IZovODXDopSnrefContainer,
                     public IZovODXDopRefContainer,
                     public IZovODXPhysicalDefaultValueContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXValue;

    CZovODXValue();
    CZovODXValue& operator=(const CZovODXValue& other);
    ~CZovODXValue() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // The referenced DOP's data type; DATATYPE_NONE without a DOP reference (a DOP given only by
    // short name included).
    enumDataType fn_GetDiagCodedType() const override;

    // Replaces the physical default value; returns 0.
    virtual uint32_t SetValue(const std::u16string& value);
    virtual std::u16string GetPhysicalDefaultValue() const;
    // The object's own PHYSICAL-DEFAULT-VALUE without a copy, for readers of this exact class.
    const std::u16string& GetOwnPhysicalDefaultValue() const;
    // The DOP reference when set; else, with a layer, that layer's DOP of the short-name reference;
    // else empty.
    virtual Zov::Pointer::CPtrUse<CZovODXDopBase> GetDop(const CZovODXDiagLayer* layer) const;
    // Stands for a switch key whose multiplexer starts `byteOffset` bytes into the PDU: placed at the
    // key's position plus that offset, coded by the key's DOP. Names and ID stay.
    // std::invalid_argument for a null key.
    virtual void SetFromSwitchKey(const CZovODXSwitchKey* switchKey, uint32_t byteOffset);
    // Stands for a case's structure at `bytePosition`: the case's names and ID, bit position 0.
    // std::invalid_argument for a null case.
    virtual void SetFromCase(const CZovODXCase* muxCase, uint32_t bytePosition);
    // Stands for a table row's structure: the row's names and ID, no byte position (the byte and
    // bit positions themselves stay). std::invalid_argument for a null row.
    virtual void SetFromTableRow(const CZovODXTableRow* row);

    // True when the DOP can only be reached through the short-name reference and a layer.
    bool IsDopSnRef() const { return !m_dop.Get(); }
    // Numeric id of the DOP reference (0: none), as read or set and written to the stream.
    uint32_t GetDopId() const { return m_dop.GetId(); }

    // Resolves the DOP reference, then hands the data type to the additional parameter infos.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;

protected:
    void setDopSnref(const CZovODXText& shortName) override;
    void setDopRef(uint32_t numericId) override;
    void setPhysicalDefaultValue(const CZovODXText& value) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    // The ID, short name and long name of the element the value stands for.
    void TakeIdentity(const CZovODXElementId& source);

    // Texts most value parameters leave empty, held apart: without them a value costs one pointer.
    struct RareTexts {
        std::u16string physicalDefaultValue;
        std::u16string dopSnref;
    };
    const std::u16string& DopSnref() const;
    void SetRareText(std::u16string RareTexts::*text, const std::u16string& value);

    std::unique_ptr<RareTexts> m_rare;
    CZovODXNumericRef<CZovODXDopBase> m_dop;
};
