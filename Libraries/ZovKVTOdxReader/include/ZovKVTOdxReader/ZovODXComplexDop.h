#pragma once
// Base of the structured DOPs: structures, fields, environment data descriptions, multiplexers.

#include "ZovKVTOdxReader/ZovODXDopBase.h"

#include <cstdint>

class CZovODXComplexDop : public CZovODXDopBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXComplexDop;

    CZovODXComplexDop();
    CZovODXComplexDop& operator=(const CZovODXComplexDop& other);
    ~CZovODXComplexDop() override;

    // A version, then the DOP-base level.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;
};
