#pragma once
// A value given as V (number) or VT (text). Abstract; callers tell the two kinds apart by class
// (CZovODXValueDouble, CZovODXValueString).

#include "ZovKVTOdxReader/ZovODXBase.h"

#include <cstdint>

class CZovODXVal : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXVal;

    CZovODXVal();
    CZovODXVal(const CZovODXVal& other);
    CZovODXVal& operator=(const CZovODXVal& other);
    ~CZovODXVal() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;
};
