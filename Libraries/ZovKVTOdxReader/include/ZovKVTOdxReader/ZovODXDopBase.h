#pragma once
// Base of every data object property: the element that DOP-REF and DOP-SNREF name.

#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXEnums.h"

#include <cstdint>

class CZovODXDopBase : public CZovODXElementId {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDopBase;

    CZovODXDopBase();
    CZovODXDopBase& operator=(const CZovODXDopBase& other);
    ~CZovODXDopBase() override;

    // A version, then the element-id level.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;

    // Base data type of the physical value; DATATYPE_NONE (-1) when the DOP has none.
    virtual enumDataType fn_GetDiagCodedType() const;
};
