#pragma once
// STRUCTURE: a named, ordered list of parameters that a parameter, a field, a multiplexer case or a
// table row codes as one value.

#include "ZovKVTOdxReader/ZovODXBasicStructure.h"

#include <cstdint>

class CZovODXStructure : public CZovODXBasicStructure {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXStructure;

    CZovODXStructure();
    ~CZovODXStructure() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual bool GetIsVisible() const;

protected:
    void setIsVisible(bool isVisible) { m_isVisible = isVisible; }
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    bool m_isVisible = false;
};
