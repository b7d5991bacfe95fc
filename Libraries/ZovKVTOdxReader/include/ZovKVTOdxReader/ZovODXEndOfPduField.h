#pragma once
// END-OF-PDU-FIELD: items repeat up to the end of the PDU, within a minimum and maximum count.

#include "ZovKVTOdxReader/ZovODXField.h"

#include <cstdint>

class CZovODXEndOfPduField : public CZovODXField {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXEndOfPduField;

    CZovODXEndOfPduField();
    CZovODXEndOfPduField& operator=(const CZovODXEndOfPduField& other);
    ~CZovODXEndOfPduField() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual uint32_t GetMinNumberOfItems() const;
    // 0 when there is no maximum.
    virtual uint32_t GetMaxNumberOfItems() const;

protected:
    void setMinNumberOfItems(uint32_t count) { m_minNumberOfItems = count; }
    void setMaxNumberOfItems(uint32_t count) { m_maxNumberOfItems = count; }
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    uint32_t m_minNumberOfItems = 1;
    uint32_t m_maxNumberOfItems = 0;
};
