#pragma once
// Loader-only collector of a DIAG-DATA-DICTIONARY-SPEC: the DOPs (and tables) read inside it, in
// document order, until its element hands them to the layer. Like the loader lists it never
// reaches a stored container.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXDopBase.h"

#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"

#include <cstdint>

class CZovODXTable;

class CZovODXDiagDataDictionarySpec : public CZovODXBase {
public:
    using Dops = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXDopBase>>;
    using Tables = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXTable>>;

    uint32_t GetClassId() const override { return CZovODXBase::CLASS_ID; }

    void AddDop(const Zov::Pointer::CPtrOwn<CZovODXDopBase>& dop) { m_dops.AddTail(dop); }
    void AddTable(const Zov::Pointer::CPtrOwn<CZovODXTable>& table) { m_tables.AddTail(table); }
    const Dops& GetDops() const { return m_dops; }
    const Tables& GetTables() const { return m_tables; }

private:
    Tables m_tables;
    Dops m_dops;
};
