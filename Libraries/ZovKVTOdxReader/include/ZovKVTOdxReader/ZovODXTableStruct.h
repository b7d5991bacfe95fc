#pragma once
// TABLE-STRUCT parameter: codes the structure of the row that its table key selected.

#include "ZovKVTOdxReader/ZovODXNumericRef.h"
#include "ZovKVTOdxReader/ZovODXPositionableParam.h"
#include "ZovKVTOdxReader/ZovODXTableKey.h"

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXTableStruct : public CZovODXPositionableParam {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXTableStruct;

    CZovODXTableStruct();
    CZovODXTableStruct& operator=(const CZovODXTableStruct& other);
    ~CZovODXTableStruct() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Always DATATYPE_NONE: the row's structure decides.
    enumDataType fn_GetDiagCodedType() const override;
    virtual Zov::Pointer::CPtrUse<CZovODXTableKey> GetTableKey() const;
    // Numeric id of the table key (0: none), as read or set and written to the stream.
    uint32_t GetTableKeyId() const { return m_tableKey.GetId(); }

    // Resolves the table key (which must have been given a numeric id); no data type is handed on.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;

protected:
    // The table key's numeric element id, resolved by PostProcess.
    virtual void setTableKeyRef(uint32_t numericId);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXNumericRef<CZovODXTableKey> m_tableKey;
};
