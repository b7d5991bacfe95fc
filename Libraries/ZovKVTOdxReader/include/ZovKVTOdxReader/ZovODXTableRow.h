#pragma once
// TABLE-ROW: a key text and the structure that the row stands for, and the table that owns it.

#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXNumericRef.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXStructureRefContainer.h"

#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXStructure;
class CZovODXTable;

class CZovODXTableRow : public CZovODXElementId, public IZovODXStructureRefContainer, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXTableRow;

    CZovODXTableRow();
    CZovODXTableRow(const CZovODXTableRow&) = delete;
    CZovODXTableRow& operator=(const CZovODXTableRow&) = delete;
    ~CZovODXTableRow() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual std::u16string GetKey() const;
    // Meaningful after PostProcess.
    virtual Zov::Pointer::CPtrUse<CZovODXStructure> GetStructure() const;
    // The table that owns the row (also for a row that other tables only refer to).
    virtual Zov::Pointer::CPtrUse<CZovODXTable> GetTable() const;

    // Numeric ids of the two references (0: none), as read or set and written to the stream.
    uint32_t GetStructureId() const;
    uint32_t GetTableId() const;

    // Resolves the structure, then the owning table.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    virtual void setKey(const CZovODXText& key);
    // The owning table's numeric id, resolved by PostProcess.
    virtual void setTableRef(uint32_t numericId);
    void setStructureRef(uint32_t numericId) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;
    friend class CZovODXTable;

private:
    CZovODXText m_key;
    CZovODXNumericRef<CZovODXStructure> m_structure;
    CZovODXNumericRef<CZovODXTable> m_table;
};
