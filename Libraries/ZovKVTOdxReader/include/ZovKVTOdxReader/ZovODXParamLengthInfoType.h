#pragma once
// PARAM-LENGTH-INFO-TYPE: the length comes from the value of a LENGTH-KEY parameter.

#include "ZovKVTOdxReader/ZovODXDiagCodedType.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXLengthKey;

class CZovODXParamLengthInfoType : public CZovODXDiagCodedType, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXParamLengthInfoType;

    CZovODXParamLengthInfoType();
    CZovODXParamLengthInfoType(const CZovODXParamLengthInfoType& other);
    CZovODXParamLengthInfoType& operator=(const CZovODXParamLengthInfoType& other);
    ~CZovODXParamLengthInfoType() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // The length key parameter; meaningful after PostProcess.
    virtual Zov::Pointer::CPtrUse<CZovODXLengthKey> GetLengthKey() const;
    // Numeric id of the length key (0: none), as read or set and written to the stream.
    uint32_t GetLengthKeyId() const { return m_lengthKeyId; }

    // Resolves the length key; the failure flag is left unchanged.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    // The numeric id of the LENGTH-KEY-REF target (0: none); resolved by PostProcess.
    virtual void setLengthKey(uint32_t numericId);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Zov::Pointer::CPtrUse<CZovODXLengthKey> m_lengthKey;
    uint32_t m_lengthKeyId = 0;
};
