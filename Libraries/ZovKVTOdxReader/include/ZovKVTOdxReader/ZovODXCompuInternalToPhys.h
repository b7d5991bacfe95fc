/*
 * Holds the ranges that turn coded values into physical ones, plus a fallback value, as data
 * without any arithmetic. A loader collects the scales in a list and setCompuScales puts them into
 * an indexed array. Callers walk that array by count and index and get non-owning pointers, so
 * this object has to outlive their use of a scale unless another owner holds it.
 */
#pragma once
// COMPU-INTERNAL-TO-PHYS: the compu scales in document order and the default value.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXCompuScale.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXVal.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXCompuInternalToPhys : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXCompuInternalToPhys;
    using Scales = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXCompuScale>>;
    using ScaleList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXCompuScale>>;

    CZovODXCompuInternalToPhys();
    CZovODXCompuInternalToPhys(const CZovODXCompuInternalToPhys& other);
    CZovODXCompuInternalToPhys& operator=(const CZovODXCompuInternalToPhys& other);
    ~CZovODXCompuInternalToPhys() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual uint32_t GetCompuScaleCount() const;
    // Valid indexes run from 0 to GetCompuScaleCount() - 1; three scales give 0, 1 and 2.
    virtual Zov::Pointer::CPtrUse<CZovODXCompuScale> GetCompuScaleByIndex(uint32_t index) const;
    // COMPU-DEFAULT-VALUE (a value double or a value string); empty when absent.
    virtual Zov::Pointer::CPtrUse<CZovODXVal> GetCompuDefalutValue() const;

protected:
    // Replaces the scales, in list order.
    void setCompuScales(const ScaleList& scales);
    void setCompuDefaultValue(Zov::Pointer::CPtrOwn<CZovODXVal> value);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    // Typed as the common base of value double and value string, so one pointer carries either
    // kind; null means there is no default.
    Zov::Pointer::CPtrOwn<CZovODXVal> m_defaultValue;
    Scales m_scales;
};
