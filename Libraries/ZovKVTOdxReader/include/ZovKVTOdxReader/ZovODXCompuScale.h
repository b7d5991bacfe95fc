/*
 * Bundles five separately held parts, where an empty pointer means that the element is absent. No
 * field names the kind of scale, so a reader finds out by testing which parts are set. The limits
 * arrive through the limit container interface, the other parts through setters of this class, and
 * the getters hand out non-owning pointers.
 */
#pragma once
// COMPU-SCALE: the limits of one range of a computation method and what applies in it (rational
// coefficients, a constant, an inverse value).

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXCompuRationalCoeff.h"
#include "ZovKVTOdxReader/ZovODXLimit.h"
#include "ZovKVTOdxReader/ZovODXLimitContainer.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXVal.h"
#include "ZovKVTOdxReader/ZovODXValueDouble.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXCompuScale : public CZovODXBase, public IZovODXLimitContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXCompuScale;

    CZovODXCompuScale();
    // Copies share all five parts.
    CZovODXCompuScale(const CZovODXCompuScale& other);
    // After sharing, a change made inside a part shows in both scales, whereas a setter replaces
    // the pointer in one scale only.
    CZovODXCompuScale& operator=(const CZovODXCompuScale& other);
    ~CZovODXCompuScale() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual Zov::Pointer::CPtrUse<CZovODXLimit> GetUpperLimit() const;
    virtual Zov::Pointer::CPtrUse<CZovODXLimit> GetLowerLimit() const;
    virtual Zov::Pointer::CPtrUse<CZovODXCompuRationalCoeff> GetCompuRationalCoeff() const;
    // The coded value to use when a physical value is converted back and the scale has no unique
    // inverse: if coded 3 to 5 all mean one constant, an inverse value of 3 selects 3.
    virtual Zov::Pointer::CPtrUse<CZovODXValueDouble> GetCompuInverseValue() const;
    // A CZovODXValueDouble or a CZovODXValueString; empty without COMPU-CONST.
    virtual Zov::Pointer::CPtrUse<CZovODXVal> GetCompuConst() const;

protected:
    // Both limits have the same type, so mixing up this setter with setUpperLimit compiles
    // unnoticed.
    void setLowerLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) override;
    void setUpperLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) override;
    void setCompuInverseValue(Zov::Pointer::CPtrOwn<CZovODXValueDouble> value);
    void setCompuConst(Zov::Pointer::CPtrOwn<CZovODXVal> value);
    void setCompuRationalCoeffs(Zov::Pointer::CPtrOwn<CZovODXCompuRationalCoeff> coeffs);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Zov::Pointer::CPtrOwn<CZovODXLimit> m_upperLimit;
    Zov::Pointer::CPtrOwn<CZovODXLimit> m_lowerLimit;
    Zov::Pointer::CPtrOwn<CZovODXValueDouble> m_inverseValue;
    Zov::Pointer::CPtrOwn<CZovODXCompuRationalCoeff> m_rationalCoeffs;
    Zov::Pointer::CPtrOwn<CZovODXVal> m_const;
};
