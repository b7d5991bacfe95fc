/*
 * Stores the two coefficient lists of a rational function, in which the position of a value is the
 * power of the coded value it multiplies. The lists are set separately and may differ in length,
 * so each has its own count and index getter. The division itself is left to whoever reads the
 * coefficients.
 */
#pragma once
// COMPU-RATIONAL-COEFFS: numerator and denominator coefficients, one value per V, in document order.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXValueDouble.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXCompuRationalCoeff : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXCompuRationalCoeff;
    using Values = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXValueDouble>>;
    using ValueList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXValueDouble>>;

    CZovODXCompuRationalCoeff();
    CZovODXCompuRationalCoeff(const CZovODXCompuRationalCoeff& other);
    CZovODXCompuRationalCoeff& operator=(const CZovODXCompuRationalCoeff& other);
    ~CZovODXCompuRationalCoeff() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual uint32_t GetCompuNumeratorCount() const;
    // Index 0 is the constant term, index 1 the factor of x, and so on: numerators 5, 2 and
    // denominator 10 turn coded 20 into (5 + 2 * 20) / 10 = 4.5.
    virtual Zov::Pointer::CPtrUse<CZovODXValueDouble> GetCompuNumeratorByIndex(uint32_t index) const;
    virtual uint32_t GetCompuDenominatorCount() const;
    // Bounded by GetCompuDenominatorCount(), not by the numerator count.
    virtual Zov::Pointer::CPtrUse<CZovODXValueDouble> GetCompuDenominatorByIndex(uint32_t index) const;

protected:
    // Each replaces its list, in list order.
    void setCompuNumerator(const ValueList& values);
    void setCompuDenominator(const ValueList& values);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Values m_numerators;
    Values m_denominators;
};
