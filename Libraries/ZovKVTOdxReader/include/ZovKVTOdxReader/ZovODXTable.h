#pragma once
// TABLE: rows of a key text and a structure, the key coded by a key DOP. A table owns the rows it
// defines and refers to rows defined elsewhere; it lists the referenced rows first.

#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXNumericRef.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXDataObjectProp;
class CZovODXTableRow;

class CZovODXTable : public CZovODXElementId, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXTable;
    using RowList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXTableRow>>;
    // TABLE-ROW-REFs while loading: the numeric ids of the rows.
    using RowRefList = Zov::Collection::CListSimple<uint32_t>;

    CZovODXTable();
    CZovODXTable(const CZovODXTable&) = delete;
    CZovODXTable& operator=(const CZovODXTable&) = delete;
    ~CZovODXTable() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Referenced rows plus the rows defined here.
    virtual uint32_t GetTableRowCount() const;
    // The referenced rows first (meaningful after PostProcess), then the rows defined here; empty
    // past the end and for a reference stored empty.
    virtual Zov::Pointer::CPtrUse<CZovODXTableRow> GetTableRowByIndex(uint32_t index) const;
    virtual Zov::Pointer::CPtrUse<CZovODXDataObjectProp> GetKeyDop() const;

    // Resolves the key DOP and the row references.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    // The key DOP's numeric element id, resolved by PostProcess.
    virtual void setKeyDopRef(uint32_t numericId);
    // Replaces the rows defined here, in list order; each row then names this table's numeric id.
    virtual void setTableRows(const RowList& rows);
    virtual void setTableRowRefs(const RowRefList& numericIds);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXNumericRef<CZovODXDataObjectProp> m_keyDop;
    Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXTableRow>> m_rows;
    Zov::Collection::CArray<CZovODXNumericRef<CZovODXTableRow>> m_rowRefs;
};
