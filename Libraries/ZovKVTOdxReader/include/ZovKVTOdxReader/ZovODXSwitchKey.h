#pragma once
// SWITCH-KEY of a multiplexer: where the value that selects the case lies (relative to the
// multiplexer's start) and the DOP that codes it. Not a named element.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXBitPositionContainer.h"
#include "ZovKVTOdxReader/ZovODXBytePositionContainer.h"
#include "ZovKVTOdxReader/ZovODXDataObjectPropRefContainer.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXNumericRef.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXDataObjectProp;

class CZovODXSwitchKey : public CZovODXBase,
                         public IZovODXBytePositionContainer,
                         public IZovODXBitPositionContainer,
                         public IZovODXDataObjectPropRefContainer,
                         public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXSwitchKey;

    CZovODXSwitchKey();
    CZovODXSwitchKey(const CZovODXSwitchKey&) = delete;
    CZovODXSwitchKey& operator=(const CZovODXSwitchKey&) = delete;
    ~CZovODXSwitchKey() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }
    IZovODXBytePositionContainer* AsBytePositionContainer() override { return this; }
    IZovODXBitPositionContainer* AsBitPositionContainer() override { return this; }

    virtual uint32_t GetBytePosition() const;
    virtual uint32_t GetBitPosition() const;
    // Meaningful after PostProcess.
    virtual Zov::Pointer::CPtrUse<CZovODXDataObjectProp> GetDop() const;
    // Numeric id of the DOP (0: none), as read or set and written to the stream.
    uint32_t GetDopId() const;

    // Resolves the DOP; without an identity of its own, any failure reports just the number.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    void setBytePosition(uint32_t bytePosition) override;
    void setBitPosition(uint32_t bitPosition) override;
    void setDataObjectPropRef(uint32_t numericId) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    uint32_t m_bytePosition = 0;
    uint32_t m_bitPosition = 0;
    CZovODXNumericRef<CZovODXDataObjectProp> m_dop;
};
