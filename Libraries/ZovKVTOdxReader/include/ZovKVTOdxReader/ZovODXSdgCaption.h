#pragma once
// SDG-CAPTION: the identity (short name, long name, ID) of a special data group.

#include "ZovKVTOdxReader/ZovODXElementId.h"

#include <cstdint>

class CZovODXSdgCaption : public CZovODXElementId {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXSdgCaption;

    CZovODXSdgCaption();
    CZovODXSdgCaption& operator=(const CZovODXSdgCaption& other);
    ~CZovODXSdgCaption() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }
};
