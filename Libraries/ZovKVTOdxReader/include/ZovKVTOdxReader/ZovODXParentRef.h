#pragma once
// PARENT-REF of a diag layer: the layer it inherits from and the short names of the diag comms
// that are not inherited through this ref. Owned by the inheriting layer; refers to the parent.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXNotInheritedDiagComm.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Collection/HashTable.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>
#include <string>

class CZovODXDiagLayer;

class CZovODXParentRef : public CZovODXBase, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXParentRef;
    static constexpr uint32_t NOT_INHERITED_BUCKETS = 211;

    using NotInheritedList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXNotInheritedDiagComm>>;
    using NotInheritedSet = Zov::Collection::CHashTable<std::u16string, const std::u16string&, uint8_t, uint8_t, 5>;

    CZovODXParentRef();
    CZovODXParentRef(const CZovODXParentRef&) = delete;
    CZovODXParentRef& operator=(const CZovODXParentRef&) = delete;
    ~CZovODXParentRef() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Meaningful after PostProcess; empty when unset.
    Zov::Pointer::CPtrUse<CZovODXDiagLayer> GetParent() const { return m_parent; }
    // Numeric id of the parent (0: none), as set or read and written to the stream.
    uint32_t GetParentId() const { return m_parentId; }
    // False when the diag comm of that short name is listed as not inherited (exact comparison).
    bool IsInhertited(const std::u16string& shortName) const;
    uint32_t GetNotInheritedCount() const { return uint32_t(m_notInherited.GetCount()); }

    // Resolves the parent. An id that names no layer raises CZovODXObjectNotFoundException (the ref
    // has no identity of its own).
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    // Empties the set, then enters each item's short name.
    void setNotInheritedDiagComms(const NotInheritedList& diagComms);
    // PARENT-REF while loading: the parent's numeric id.
    void setParentRef(uint32_t numericId);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Zov::Pointer::CPtrUse<CZovODXDiagLayer> m_parent;
    uint32_t m_parentId = 0;
    NotInheritedSet m_notInherited{NOT_INHERITED_BUCKETS};
};
