#pragma once
// TABLE-KEY parameter: selects a table (its value is a row key) or names one row of it directly.

#include "ZovKVTOdxReader/ZovODXNumericRef.h"
#include "ZovKVTOdxReader/ZovODXPositionableParam.h"

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXTable;
class CZovODXTableRow;

class CZovODXTableKey : public CZovODXPositionableParam {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXTableKey;

    CZovODXTableKey();
    CZovODXTableKey& operator=(const CZovODXTableKey& other);
    ~CZovODXTableKey() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // The data type of the table's key DOP; DATATYPE_NONE without table or key DOP.
    enumDataType fn_GetDiagCodedType() const override;
    virtual Zov::Pointer::CPtrUse<CZovODXTable> GetTable() const;
    virtual Zov::Pointer::CPtrUse<CZovODXTableRow> GetTableRow() const;

    // Numeric ids of the two references (0: none), as read or set and written to the stream.
    uint32_t GetTableId() const;
    uint32_t GetTableRowId() const;

    // Resolves the table, then the row; no data type is handed on.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;

protected:
    // The targets' numeric element ids, resolved by PostProcess.
    virtual void setTableRef(uint32_t numericId);
    virtual void setTableRowRef(uint32_t numericId);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXNumericRef<CZovODXTable> m_table;
    CZovODXNumericRef<CZovODXTableRow> m_tableRow;
};
