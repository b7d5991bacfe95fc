#pragma once
// DTC-DOP: coded like a data object property (coded type, physical type, computation method) and
// listing its trouble codes: those it references first, then those it defines itself.

#include "ZovKVTOdxReader/ZovODXCompuMethodContainer.h"
#include "ZovKVTOdxReader/ZovODXDiagCodedTypeContainer.h"
#include "ZovKVTOdxReader/ZovODXDopBase.h"
#include "ZovKVTOdxReader/ZovODXDtc.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPhysicalTypeContainer.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXDtcDop : public CZovODXDopBase,
                      public IZovODXDiagCodedTypeContainer,
                      public IZovODXPhysicalTypeContainer,
                      public IZovODXCompuMethodContainer,
                      public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDtcDop;
    using DtcList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXDtc>>;
    // DTC-REFs while loading: the numeric ids of the targets.
    using DtcRefList = Zov::Collection::CListSimple<uint32_t>;

    CZovODXDtcDop();
    ~CZovODXDtcDop() override;
    CZovODXDtcDop& operator=(const CZovODXDtcDop&) = delete;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // The physical type's base data type, or DATATYPE_NONE without a physical type.
    enumDataType fn_GetDiagCodedType() const override;
    virtual Zov::Pointer::CPtrUse<CZovODXDiagCodedType> GetDiagCodedType() const;
    virtual Zov::Pointer::CPtrUse<CZovODXCompuMethod> GetCompuMethod() const;
    virtual Zov::Pointer::CPtrUse<CZovODXPhysicalType> GetPhysicalType() const;
    // Referenced DTCs plus the DTCs defined here.
    virtual uint32_t GetDtcCount() const;
    // The referenced DTCs come first (resolved by PostProcess), then the DTCs defined here.
    virtual Zov::Pointer::CPtrUse<CZovODXDtc> GetDtcByIndex(uint32_t index) const;

    // Resolves the DTC references in order; the DTCs defined here resolve their own reference.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    void setPhysicalType(Zov::Pointer::CPtrOwn<CZovODXPhysicalType> physicalType) override;
    void setDiagCodedType(Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> codedType) override;
    void setCompuMethod(Zov::Pointer::CPtrOwn<CZovODXCompuMethod> compuMethod) override;

private:
    // Replaces the DTCs defined here; each of them then names this DTC-DOP by its numeric id.
    void setDtcs(const DtcList& dtcs);
    void setDtcRefs(const DtcRefList& numericIds);
    ZOV_ODX_LOADERS_ARE_FRIENDS;
    // Tests fill private fields the way the loader does.
    friend struct ZovODXModelTestAccess;

    Zov::Pointer::CPtrOwn<CZovODXPhysicalType> m_physicalType;
    Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> m_diagCodedType;
    Zov::Pointer::CPtrOwn<CZovODXCompuMethod> m_compuMethod;
    Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXDtc>> m_dtcs;
    // One entry per DTC-REF: the stored numeric id and, after PostProcess, the DTC.
    Zov::Collection::CArray<uint32_t, uint32_t> m_dtcRefIds;
    Zov::Collection::CArray<Zov::Pointer::CPtrUse<CZovODXDtc>> m_dtcRefs;
};
