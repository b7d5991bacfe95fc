#pragma once
// PHYS-CONST parameter: a fixed physical value, coded by a DOP given by reference or short name.

#include "ZovKVTOdxReader/ZovODXDopBase.h"
#include "ZovKVTOdxReader/ZovODXDopRefContainer.h"
#include "ZovKVTOdxReader/ZovODXDopSnrefContainer.h"
#include "ZovKVTOdxReader/ZovODXNumericRef.h"
#include "ZovKVTOdxReader/ZovODXPositionableParam.h"

#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXDiagLayer;

class CZovODXPhysConst : public CZovODXPositionableParam, public IZovODXDopSnrefContainer, public IZovODXDopRefContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXPhysConst;

    CZovODXPhysConst();
    CZovODXPhysConst& operator=(const CZovODXPhysConst& other);
    ~CZovODXPhysConst() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // The referenced DOP's data type; DATATYPE_NONE without a DOP reference.
    enumDataType fn_GetDiagCodedType() const override;
    virtual std::u16string GetPhysConstantValue() const;
    // The DOP reference when set; else, with a layer, that layer's DOP of the short-name reference;
    // else empty.
    virtual Zov::Pointer::CPtrUse<CZovODXDopBase> GetDop(const CZovODXDiagLayer* layer) const;

    // True when the DOP can only be reached through the short-name reference and a layer.
    bool IsDopSnRef() const { return !m_dop.Get(); }
    // Numeric id of the DOP reference (0: none), as read or set and written to the stream.
    uint32_t GetDopId() const { return m_dop.GetId(); }

    // Resolves the DOP reference, then hands the data type to the additional parameter infos.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;

protected:
    void setDopSnref(const CZovODXText& shortName) override;
    void setDopRef(uint32_t numericId) override;
    void setPhysConstantValue(const CZovODXText& value) {
        m_physConstantValue = value;
        ForgetEngineCache();
    }
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXNumericRef<CZovODXDopBase> m_dop;
    CZovODXText m_dopSnref;
    CZovODXText m_physConstantValue;
};
