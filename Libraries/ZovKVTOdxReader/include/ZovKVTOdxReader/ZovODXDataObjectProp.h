#pragma once
// DATA-OBJECT-PROP: how one simple value is coded (diag coded type), what it means physically
// (physical type, computation method, unit) and which coded values are valid (internal constraint).

#include "ZovKVTOdxReader/ZovODXCompuMethodContainer.h"
#include "ZovKVTOdxReader/ZovODXDiagCodedTypeContainer.h"
#include "ZovKVTOdxReader/ZovODXDopBase.h"
#include "ZovKVTOdxReader/ZovODXInternalConstr.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPhysicalTypeContainer.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXUnit.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXDataObjectProp : public CZovODXDopBase,
                              public IZovODXDiagCodedTypeContainer,
                              public IZovODXPhysicalTypeContainer,
                              public IZovODXCompuMethodContainer,
                              public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDataObjectProp;

    CZovODXDataObjectProp();
    // Owned parts are shared with the source, not cloned.
    CZovODXDataObjectProp& operator=(const CZovODXDataObjectProp& other);
    ~CZovODXDataObjectProp() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // The physical type's base data type, or DATATYPE_NONE without a physical type.
    enumDataType fn_GetDiagCodedType() const override;
    virtual Zov::Pointer::CPtrUse<CZovODXInternalConstr> GetInternalConstr() const;
    virtual Zov::Pointer::CPtrUse<CZovODXDiagCodedType> GetDiagCodedType() const;
    virtual Zov::Pointer::CPtrUse<CZovODXCompuMethod> GetCompuMethod() const;
    virtual Zov::Pointer::CPtrUse<CZovODXPhysicalType> GetPhysicalType() const;
    // Meaningful after PostProcess; empty without UNIT-REF.
    virtual Zov::Pointer::CPtrUse<CZovODXUnit> GetUnit() const;

    // Resolves the unit; the failure flag is left unchanged.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    void setPhysicalType(Zov::Pointer::CPtrOwn<CZovODXPhysicalType> physicalType) override;
    void setDiagCodedType(Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> codedType) override;
    void setCompuMethod(Zov::Pointer::CPtrOwn<CZovODXCompuMethod> compuMethod) override;

private:
    void setInternalConstr(Zov::Pointer::CPtrOwn<CZovODXInternalConstr> constraint);
    // UNIT-REF while loading: the target's numeric id, resolved by PostProcess.
    void setUnitRef(uint32_t numericId);
    ZOV_ODX_LOADERS_ARE_FRIENDS;
    // Tests fill private fields the way the loader does.
    friend struct ZovODXModelTestAccess;

    Zov::Pointer::CPtrOwn<CZovODXPhysicalType> m_physicalType;
    Zov::Pointer::CPtrOwn<CZovODXInternalConstr> m_internalConstr;
    Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> m_diagCodedType;
    Zov::Pointer::CPtrOwn<CZovODXCompuMethod> m_compuMethod;
    Zov::Pointer::CPtrUse<CZovODXUnit> m_unit;
    uint32_t m_unitId = 0;
};
