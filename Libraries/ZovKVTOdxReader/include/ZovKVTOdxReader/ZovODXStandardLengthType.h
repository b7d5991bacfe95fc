#pragma once
// STANDARD-LENGTH-TYPE: a fixed length in bits with an optional bit mask.

#include "ZovKVTOdxReader/ZovODXBitLengthContainer.h"
#include "ZovKVTOdxReader/ZovODXDiagCodedType.h"

#include "Zov/Collection/Array.h"

#include <cstdint>

class CZovODXStandardLengthType : public CZovODXDiagCodedType, public IZovODXBitLengthContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXStandardLengthType;
    // One entry per bit of the BIT-MASK text, four per hex digit: entry 4*i + k is bit k (0 = least
    // significant) of the i-th digit from the left.
    using BitMask = Zov::Collection::CArray<bool>;

    CZovODXStandardLengthType();
    CZovODXStandardLengthType(const CZovODXStandardLengthType& other);
    CZovODXStandardLengthType& operator=(const CZovODXStandardLengthType& other);
    ~CZovODXStandardLengthType() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Copies the mask into `mask` (resized to the mask's length); nothing for the object's own array.
    virtual void GetBitMask(BitMask& mask) const;
    virtual uint32_t GetBitLength() const;
    // Whether the object's own mask has entries; lets a reader of this exact class skip copying
    // an empty mask.
    bool HasOwnBitMask() const { return m_bitMask.GetSize() > 0; }
    // Replaces the mask by a copy of `mask`; nothing for the object's own array.
    virtual void setBitMask(const BitMask& mask);

protected:
    void setBitLength(uint32_t bitLength) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    BitMask m_bitMask;
    uint32_t m_bitLength = 0;
};
