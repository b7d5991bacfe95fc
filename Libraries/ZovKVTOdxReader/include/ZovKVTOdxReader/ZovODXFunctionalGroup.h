#pragma once
// FUNCTIONAL-GROUP layer: a diag layer that adds nothing of its own.

#include "ZovKVTOdxReader/ZovODXDiagLayer.h"

#include <cstdint>

class CZovODXFunctionalGroup : public CZovODXDiagLayer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXFunctionalGroup;

    CZovODXFunctionalGroup();
    ~CZovODXFunctionalGroup() override;

    // Own level: the version 1 only, then the layer.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }
};
