#pragma once
// ENV-DATA: the environment data structure recorded with certain DTC values (or with all of them).

#include "ZovKVTOdxReader/ZovODXBasicStructure.h"
#include "ZovKVTOdxReader/ZovODXDtcValue.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXEnvData : public CZovODXBasicStructure {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXEnvData;
    using DtcValueList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXDtcValue>>;

    CZovODXEnvData();
    ~CZovODXEnvData() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual uint32_t GetDtcValueCount() const;
    // 1 when the environment data applies to all DTC values.
    virtual uint32_t GetAllValue() const;
    // Empty at or past the count.
    virtual Zov::Pointer::CPtrUse<CZovODXDtcValue> GetDtcValueByIndex(uint32_t index) const;

protected:
    void setAllValue(uint32_t allValue) { m_allValue = allValue; }
    void setDtcValues(const DtcValueList& values);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXDtcValue>> m_dtcValues;
    uint32_t m_allValue = 0;
};
