#pragma once
// A field of the data tree: repeated items, each a structure, owned and kept in order.

#include <Zov/KVTDataCollection/Data/ZovKVTDataBase.h>

#include <vector>

class CZovKVTDataStructure;

class CZovKVTDataField : public CZovKVTDataBase {
public:
    CZovKVTDataField();
    explicit CZovKVTDataField(const std::u16string& shortName);
    ~CZovKVTDataField() override;

    std::unique_ptr<CZovKVTDataBase> Clone() const override;
    CZovKVTDataField* fn_AsField() override { return this; }
    const CZovKVTDataField* fn_AsField() const override { return this; }
    // Deletes every item whose short name is `name`.
    void fn_Remove(const std::u16string& name) override;

    // Appends a new item, linked behind the last one and placed where the last one ends (or
    // where the field's covered bytes end when it is the first).
    virtual CZovKVTDataStructure* fn_CreateNewStructure(const std::u16string& name);
    // Hands out the items one by one, placing each behind the one before it; null at the end.
    virtual CZovKVTDataStructure* fn_GetNextStructure();
    virtual void fn_ResetFieldPos() { m_ulIterPos = 0; }
    virtual uint32_t fn_GetStructureCount() const { return uint32_t(m_structures.size()); }
    virtual void fn_DeleteLastElement();
    virtual CZovKVTDataStructure* fn_GetStructureByIndex(uint32_t index) const;

protected:
    void Clone(const CZovKVTDataBase* source) override;

private:
    std::vector<std::unique_ptr<CZovKVTDataStructure>> m_structures;
    uint32_t m_ulIterPos = 0;
};
