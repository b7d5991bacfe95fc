#pragma once
// ECU-VARIANT-PATTERN: the matching parameters that together identify an ECU variant. A pattern
// is satisfied when every one of its matching parameters matches.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXMatchingParameter.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXEcuVariantPattern : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXEcuVariantPattern;
    using MatchingParameterList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXMatchingParameter>>;

    CZovODXEcuVariantPattern();
    CZovODXEcuVariantPattern(const CZovODXEcuVariantPattern&) = delete;
    CZovODXEcuVariantPattern& operator=(const CZovODXEcuVariantPattern&) = delete;
    ~CZovODXEcuVariantPattern() override;

    // Every entry is written (write marks do not apply); a reader keeps empty entries in place.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual uint32_t GetMatchingParameterCount() const;
    // Empty at or past the count, and for an entry that was stored empty.
    virtual Zov::Pointer::CPtrUse<CZovODXMatchingParameter> GetMatchingParameterByIndex(uint32_t index) const;

protected:
    // Replaces the matching parameters by the list's, in list order (shared).
    void setMatchingParameters(const MatchingParameterList& parameters);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXMatchingParameter>> m_matchingParameters;
};
