#pragma once
// LENGTH-KEY parameter: holds the length of another parameter (whose PARAM-LENGTH-INFO coded type
// names this key), coded by a DOP given by reference or short name.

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

class CZovODXLengthKey : public CZovODXPositionableParam, public IZovODXDopSnrefContainer, public IZovODXDopRefContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXLengthKey;

    CZovODXLengthKey();
    CZovODXLengthKey& operator=(const CZovODXLengthKey& other);
    ~CZovODXLengthKey() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // The referenced DOP's data type; DATATYPE_NONE without a DOP reference.
    enumDataType fn_GetDiagCodedType() const override;
    // The DOP reference when set; else, with a layer, that layer's DOP of the short-name reference;
    // else empty.
    virtual Zov::Pointer::CPtrUse<CZovODXDopBase> GetDop(const CZovODXDiagLayer* layer) const;
    // Numeric id of the DOP reference (0: none), as read or set and written to the stream.
    uint32_t GetDopId() const { return m_dop.GetId(); }

    // Resolves the DOP reference, then hands the data type to the additional parameter infos.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;

protected:
    void setDopSnref(const CZovODXText& shortName) override;
    void setDopRef(uint32_t numericId) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXNumericRef<CZovODXDopBase> m_dop;
    CZovODXText m_dopSnref;
};
