#pragma once
// A response of a layer: a named parameter container. Abstract: positive, negative and global
// negative responses derive from it and add nothing but their class.

#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXParamContainer.h"

#include <cstdint>

class CZovODXResponse : public CZovODXElementId, public CZovODXParamContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXResponse;

    CZovODXResponse();
    ~CZovODXResponse() override;

    // The whole response, whichever base the call comes through: version 1, the element level,
    // then the parameters.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;
};
