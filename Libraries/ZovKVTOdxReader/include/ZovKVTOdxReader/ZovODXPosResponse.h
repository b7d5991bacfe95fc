/*
 * Adds no data to CZovODXResponse, only a class id of its own that tells a positive response from
 * other response classes.
 */
#pragma once
// POS-RESPONSE of a layer.

#include "ZovKVTOdxReader/ZovODXResponse.h"

#include <cstdint>

class CZovODXPosResponse : public CZovODXResponse {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXPosResponse;

    CZovODXPosResponse();
    ~CZovODXPosResponse() override;

    // Version 1, then the response level.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    // Has to read in the order WriteObject writes.
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }
};
