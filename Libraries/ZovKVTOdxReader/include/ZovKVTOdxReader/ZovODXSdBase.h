#pragma once
// Common base of special data items (SD) and groups (SDG); callers tell them apart by class.

#include "ZovKVTOdxReader/ZovODXBase.h"

#include <cstdint>

class CZovODXSdBase : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXSdBase;

    CZovODXSdBase();
    CZovODXSdBase(const CZovODXSdBase& other);
    CZovODXSdBase& operator=(const CZovODXSdBase& other);
    ~CZovODXSdBase() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;
};
