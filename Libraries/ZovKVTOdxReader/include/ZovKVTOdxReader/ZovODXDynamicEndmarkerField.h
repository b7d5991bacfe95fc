#pragma once
// DYNAMIC-ENDMARKER-FIELD: items repeat until the termination value, coded by its DOP, follows.

#include "ZovKVTOdxReader/ZovODXDataObjectPropRefContainer.h"
#include "ZovKVTOdxReader/ZovODXField.h"

#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>
#include <utility>

class CZovODXDataObjectProp;

class CZovODXDynamicEndmarkerField : public CZovODXField, public IZovODXDataObjectPropRefContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDynamicEndmarkerField;

    CZovODXDynamicEndmarkerField();
    CZovODXDynamicEndmarkerField& operator=(const CZovODXDynamicEndmarkerField& other);
    ~CZovODXDynamicEndmarkerField() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual std::u16string GetTerminationValue() const;
    virtual Zov::Pointer::CPtrUse<CZovODXDataObjectProp> GetTerminationDop() const;
    // Numeric id of the termination DOP (0: none), as read or set and written to the stream.
    uint32_t GetTerminationDopId() const;

    // The field's references, then the termination DOP.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;

protected:
    void setTerminationValue(std::u16string value) { m_terminationValue = std::move(value); }
    void setDataObjectPropRef(uint32_t numericId) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXText m_terminationValue;
    CZovODXNumericRef<CZovODXDataObjectProp> m_terminationDop;
};
