#pragma once
// Lists that exist only while a document is loaded: the element of a wrapper (COMPU-SCALES, UNITS,
// PARAMS, ...) collects its children in one of them, in document order, and hands it to the
// receiving model object at its end. They persist only their base level and report the class id of
// the element base, because they never reach a stored container.

#include "ZovKVTOdxReader/ZovODXBase.h"

#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"

#include <cstdint>

// Owned elements of class T.
template <class T>
class CZovODXListOwn : public CZovODXBase {
public:
    using List = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<T>>;

    uint32_t GetClassId() const override { return CZovODXBase::CLASS_ID; }

    void Add(const Zov::Pointer::CPtrOwn<T>& element) { m_list.AddTail(element); }
    List& GetList() { return m_list; }
    const List& GetList() const { return m_list; }

private:
    List m_list;
};

// Numeric ids (targets of reference elements) of elements of class T.
template <class T>
class CZovODXListUse : public CZovODXBase {
public:
    using List = Zov::Collection::CListSimple<uint32_t>;

    uint32_t GetClassId() const override { return CZovODXBase::CLASS_ID; }

    void Add(uint32_t numericId) { m_list.AddTail(numericId); }
    List& GetList() { return m_list; }
    const List& GetList() const { return m_list; }

private:
    List m_list;
};

// Mixed content of one list element: elements of class T defined inline and the numeric ids of
// the reference elements beside them, each in document order.
template <class T>
class CZovODXMixedList : public CZovODXBase {
public:
    using Elements = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<T>>;
    using Refs = Zov::Collection::CListSimple<uint32_t>;

    uint32_t GetClassId() const override { return CZovODXBase::CLASS_ID; }

    void AddElement(const Zov::Pointer::CPtrOwn<T>& element) { m_elements.AddTail(element); }
    void AddRef(uint32_t numericId) { m_refs.AddTail(numericId); }
    void Clear() {
        m_elements.RemoveAll();
        m_refs.RemoveAll();
    }
    const Elements& GetElements() const { return m_elements; }
    const Refs& GetRefs() const { return m_refs; }

private:
    Elements m_elements;
    Refs m_refs;
};

class CZovODXDiagComm;
class CZovODXDtc;
class CZovODXEnvData;
class CZovODXTableRow;

// DIAG-COMMS: DIAG-SERVICE and DIAG-COMM-REF.
class CZovODXDiagComms : public CZovODXMixedList<CZovODXDiagComm> {};
// DTCS: DTC and DTC-REF.
class CZovODXDtcs : public CZovODXMixedList<CZovODXDtc> {};
// ENV-DATAS: ENV-DATA and ENV-DATA-REF.
class CZovODXEnvDatas : public CZovODXMixedList<CZovODXEnvData> {};
// TABLE: TABLE-ROW and TABLE-ROW-REF.
class CZovODXTableRows : public CZovODXMixedList<CZovODXTableRow> {};
