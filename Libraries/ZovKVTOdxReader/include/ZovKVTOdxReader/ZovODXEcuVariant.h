#pragma once
// ECU-VARIANT layer: owns the ECU-VARIANT-PATTERNS by which the engine identifies it. Its base
// variant is reached through its parent refs; the base variant lists it.
//
// Like the layer's owned lists, the patterns have a working list (getters, loader, writer) and
// load slots (one per stream position, empty ones included), so reading the same variant again
// from a further chapter fills the patterns already present in place and keeps their identity.

#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXEcuVariantPattern.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXEcuVariant : public CZovODXDiagLayer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXEcuVariant;
    using PatternList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXEcuVariantPattern>>;

    CZovODXEcuVariant();
    ~CZovODXEcuVariant() override;

    // Own level: version 1 and the patterns (a pattern the write marks do not admit is the class
    // id 0), then the layer.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual uint32_t GetEcuVariantPatternCount();
    // Empty at or past the count.
    virtual Zov::Pointer::CPtrUse<CZovODXEcuVariantPattern> GetEcuVariantPatternByIndex(uint32_t index);

protected:
    // Replaces the working list by the list's patterns, in list order (shared); the load slots stay.
    void setEcuVariantPatterns(const PatternList& patterns);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    using PatternArray = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXEcuVariantPattern>>;
    PatternArray m_patterns;
    PatternArray m_patternSlots;
};
