#pragma once
// One DTC-VALUE of an environment data block.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"

#include <cstdint>

class CZovODXDtcValue : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDtcValue;

    CZovODXDtcValue();
    // The load handler gives the value when it creates the object.
    explicit CZovODXDtcValue(uint32_t value);
    ~CZovODXDtcValue() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual uint32_t GetValue() const;

protected:
    // The DTC-VALUE as the loader reads it: a signed number, kept as its 32 bits.
    void setValue(int32_t value);

private:
    ZOV_ODX_LOADERS_ARE_FRIENDS;

    uint32_t m_value = 0;
};
