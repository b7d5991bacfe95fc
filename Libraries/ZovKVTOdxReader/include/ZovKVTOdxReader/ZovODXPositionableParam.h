#pragma once
// A parameter with a place in its PDU or structure: a byte position (optional) and a bit position
// within that byte.

#include "ZovKVTOdxReader/ZovODXBitPositionContainer.h"
#include "ZovKVTOdxReader/ZovODXBytePositionContainer.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXParam.h"

#include <cstdint>

class CZovODXPositionableParam : public CZovODXParam,
                                 public IZovODXBytePositionContainer,
                                 public IZovODXBitPositionContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXPositionableParam;

    CZovODXPositionableParam();
    CZovODXPositionableParam& operator=(const CZovODXPositionableParam& other);
    ~CZovODXPositionableParam() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;
    IZovODXBytePositionContainer* AsBytePositionContainer() override { return this; }
    IZovODXBitPositionContainer* AsBitPositionContainer() override { return this; }
    const CZovODXPositionableParam* GetPositionable() const override { return this; }

    // Bytes from the start of the enclosing PDU or structure; how a parameter without a byte
    // position is placed is the engine's decision.
    virtual uint32_t GetBytePosition() const;
    virtual bool GetHasBytePosition() const;
    virtual uint32_t GetBitPosition() const;

protected:
    // Also marks the byte position as given (0 included).
    void setBytePosition(uint32_t bytePosition) override;
    void setBitPosition(uint32_t bitPosition) override;
    // The engine's temporary value parameters place themselves directly.
    void SetPosition(bool hasBytePosition, uint32_t bytePosition, uint32_t bitPosition);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    bool m_hasBytePosition = false;
    uint32_t m_bytePosition = 0;
    uint32_t m_bitPosition = 0;
};
