#pragma once
// GLOBAL-NEG-RESPONSE of a layer: applies to every service of the layer and of the layers
// inheriting from it, after the service's own negative responses.

#include "ZovKVTOdxReader/ZovODXResponse.h"

#include <cstdint>

class CZovODXGlobalNegResponse : public CZovODXResponse {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXGlobalNegResponse;

    CZovODXGlobalNegResponse();
    ~CZovODXGlobalNegResponse() override;

    // Version 1, then the response level.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }
};
