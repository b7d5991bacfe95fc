#pragma once
// Base of STRUCTURE and ENV-DATA: a complex DOP that is an ordered list of parameters with an
// optional byte size.

#include "ZovKVTOdxReader/ZovODXComplexDop.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXParamContainer.h"

#include <cstdint>

class CZovODXBasicStructure : public CZovODXComplexDop, public CZovODXParamContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXBasicStructure;

    CZovODXBasicStructure();
    CZovODXBasicStructure(const CZovODXBasicStructure&) = delete;
    CZovODXBasicStructure& operator=(const CZovODXBasicStructure&) = delete;
    ~CZovODXBasicStructure() override;

    // The whole structure, whichever base the call comes through.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;

    // How a structure without a byte size is sized is the engine's decision.
    virtual uint32_t GetByteSize() const;
    virtual bool HasByteSize() const;

protected:
    // Also marks the byte size as given.
    void setByteSize(uint32_t byteSize);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    uint32_t m_byteSize = 0;
    bool m_hasByteSize = false;
};
