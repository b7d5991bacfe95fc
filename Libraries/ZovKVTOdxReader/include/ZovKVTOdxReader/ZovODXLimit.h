#pragma once
// A LOWER-LIMIT or UPPER-LIMIT: a number and its interval type.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXEnums.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"

#include <cstdint>

class CZovODXLimit : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXLimit;

    CZovODXLimit();
    CZovODXLimit(const CZovODXLimit& other);
    CZovODXLimit& operator=(const CZovODXLimit& other);
    ~CZovODXLimit() override;

    // The stream holds the value before the interval type.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual double GetLimit() const;
    virtual enumIntervalType GetIntervalType() const;

protected:
    void setLimit(double value);
    void setIntervalType(enumIntervalType intervalType);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    enumIntervalType m_intervalType = INTERVAL_CLOSED;
    double m_value = 0.0;
};
