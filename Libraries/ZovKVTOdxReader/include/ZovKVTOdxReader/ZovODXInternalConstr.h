/*
 * Keeps an upper limit, a lower limit and an array of scale constraints, all held through owning
 * pointers. The XML load handlers fill it through the protected setters, and the public getters
 * hand the parts out as CPtrUse.
 */
#pragma once
// INTERNAL-CONSTR: the limits of the internal values and the scale constraints within them.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXLimit.h"
#include "ZovKVTOdxReader/ZovODXLimitContainer.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXScaleConstr.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXInternalConstr : public CZovODXBase, public IZovODXLimitContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXInternalConstr;
    using ScaleConstrs = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXScaleConstr>>;
    using ScaleConstrList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXScaleConstr>>;

    CZovODXInternalConstr();
    // With the copy operations and destructor declared, the class gets no implicit move, so moving
    // an object copies it.
    CZovODXInternalConstr(const CZovODXInternalConstr& other);
    CZovODXInternalConstr& operator=(const CZovODXInternalConstr& other);
    ~CZovODXInternalConstr() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual Zov::Pointer::CPtrUse<CZovODXLimit> GetUpperLimit() const;
    virtual uint32_t GetScaleConstrCount() const;
    virtual Zov::Pointer::CPtrUse<CZovODXScaleConstr> GetScaleConstrByIndex(uint32_t index) const;
    // The lower limit (the name is part of the interface as spelled).
    virtual Zov::Pointer::CPtrUse<CZovODXLimit> GetLoweLimit() const;

protected:
    // Protected here but public in IZovODXLimitContainer, so code holding that interface can set
    // either limit without being a friend.
    void setLowerLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) override;
    void setUpperLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) override;
    // Replaces the scale constraints, in list order.
    void setScaleConstrs(const ScaleConstrList& constrs);
    // Friendship is not inherited: a derived class with protected setters of its own must repeat
    // this line.
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Zov::Pointer::CPtrOwn<CZovODXLimit> m_upperLimit;
    Zov::Pointer::CPtrOwn<CZovODXLimit> m_lowerLimit;
    // Loaded as a list but held as an array.
    ScaleConstrs m_scaleConstrs;
};
