#pragma once
// REQUEST of a layer: a named parameter container. Services refer to it; the layer owns it.

#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXParamContainer.h"

#include <cstdint>

class CZovODXRequest : public CZovODXElementId, public CZovODXParamContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXRequest;

    CZovODXRequest();
    ~CZovODXRequest() override;

    // The whole request, whichever base the call comes through: version 1, the element level,
    // then the parameters.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }
};
