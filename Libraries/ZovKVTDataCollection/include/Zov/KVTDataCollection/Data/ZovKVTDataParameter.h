#pragma once
// A leaf of the data tree: one parameter with its physical value text and unit.

#include <Zov/KVTDataCollection/Data/ZovKVTDataBase.h>

class CZovKVTDataParameter : public CZovKVTDataBase {
public:
    CZovKVTDataParameter() = default;
    explicit CZovKVTDataParameter(const std::u16string& shortName) : CZovKVTDataBase(shortName) {}
    CZovKVTDataParameter(const std::u16string& shortName, const std::u16string& valueText);
    ~CZovKVTDataParameter() override;

    std::unique_ptr<CZovKVTDataBase> Clone() const override;
    CZovKVTDataParameter* fn_AsParameter() override { return this; }
    const CZovKVTDataParameter* fn_AsParameter() const override { return this; }

    void fn_SetUnit(const std::u16string& unit) { m_strUnit = unit; }
    const std::u16string& fn_GetUnit() const { return m_strUnit; }
    // Marks the node whose short name a decoder extended by "__Mappings__".
    void SetIsMapping(bool mapping) { m_bIsMapping = mapping; }
    bool GetIsMapping() const { return m_bIsMapping; }

protected:
    void Clone(const CZovKVTDataBase* source) override;

private:
    std::u16string m_strUnit;
    bool m_bIsMapping = false;
};
