/*
 * Carries one double behind the abstract CZovODXVal, so a caller that holds the base can tell the
 * number kind by its class id and fetch it with GetValue; loaders change it through the protected
 * setter.
 */
#pragma once
// A V value: a 64-bit floating-point number.

#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXVal.h"

#include <cstdint>

class CZovODXValueDouble : public CZovODXVal {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXValueDouble;

    CZovODXValueDouble();
    CZovODXValueDouble(const CZovODXValueDouble& other);
    CZovODXValueDouble& operator=(const CZovODXValueDouble& other);
    ~CZovODXValueDouble() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual double GetValue() const;

protected:
    void setValue(double value);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    double m_value = 0.0;
};
