#pragma once
// PROTOCOL layer: a diag layer that names the COMPARAM-SPEC holding its communication parameters.
// The protocol search of a diag comm stops at a protocol layer.

#include "ZovKVTOdxReader/ZovODXDiagLayer.h"

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXComparamSpec;

class CZovODXProtocol : public CZovODXDiagLayer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXProtocol;

    CZovODXProtocol();
    ~CZovODXProtocol() override;

    // Own level: version 1 and the comparam spec's numeric id (0 when none), then the layer.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Empty until PostProcess, and when the protocol names no spec.
    Zov::Pointer::CPtrUse<CZovODXComparamSpec> GetComparamSpec() const { return m_comparamSpec; }

    // The layer's references first, then the comparam spec.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;

protected:
    // While loading: the spec's numeric id, resolved by PostProcess.
    void setComparamSpecRef(uint32_t numericId);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Zov::Pointer::CPtrUse<CZovODXComparamSpec> m_comparamSpec;
    uint32_t m_comparamSpecId = 0;
};
