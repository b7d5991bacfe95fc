#pragma once
// IMPORT-REF of a diag layer: a layer it imports from. Owned by the importing layer; refers to the
// imported one. The inheritance step does not follow it; the binary writer does.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXDiagLayer;

class CZovODXImportRef : public CZovODXBase, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXImportRef;

    CZovODXImportRef();
    ~CZovODXImportRef() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Meaningful after PostProcess; empty when unset.
    Zov::Pointer::CPtrUse<CZovODXDiagLayer> GetImport() const { return m_import; }
    uint32_t GetImportId() const { return m_importId; }

    // As the parent ref's.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    void setImportRef(uint32_t numericId);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Zov::Pointer::CPtrUse<CZovODXDiagLayer> m_import;
    uint32_t m_importId = 0;
};
