#pragma once
// STATIC-FIELD: the structure repeated a fixed number of times, each item padded to the item byte
// size.

#include "ZovKVTOdxReader/ZovODXField.h"

#include <cstdint>

class CZovODXStaticField : public CZovODXField {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXStaticField;

    CZovODXStaticField();
    ~CZovODXStaticField() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual uint32_t GetFixedNumberOfItems() const;
    virtual uint32_t GetItemByteSize() const;

protected:
    void setFixedNumberOfItems(uint32_t count) { m_fixedNumberOfItems = count; }
    void setItemByteSize(uint32_t byteSize) { m_itemByteSize = byteSize; }
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    uint32_t m_fixedNumberOfItems = 0;
    uint32_t m_itemByteSize = 0;
};
