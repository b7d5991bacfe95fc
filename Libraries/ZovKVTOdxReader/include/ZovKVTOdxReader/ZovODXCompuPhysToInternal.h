#pragma once
// COMPU-PHYS-TO-INTERNAL: no content of its own; present only when an object stream holds one.

#include "ZovKVTOdxReader/ZovODXBase.h"

#include <cstdint>

class CZovODXCompuPhysToInternal : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXCompuPhysToInternal;

    CZovODXCompuPhysToInternal();
    CZovODXCompuPhysToInternal(const CZovODXCompuPhysToInternal& other);
    CZovODXCompuPhysToInternal& operator=(const CZovODXCompuPhysToInternal& other);
    ~CZovODXCompuPhysToInternal() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }
};
