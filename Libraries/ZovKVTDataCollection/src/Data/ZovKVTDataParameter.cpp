/*
 * Builds and copies the leaf nodes that carry a value text, adding the unit and the mapping flag
 * to what the base class copies.
 */
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>

#include "Coding/ZovKVTHotPath.h"

CZovKVTDataParameter::CZovKVTDataParameter(const std::u16string& shortName, const std::u16string& valueText)
    : CZovKVTDataBase(shortName) {
    fn_SetValue(valueText);
}

ZOV_KVT_HOT_PATH
CZovKVTDataParameter::~CZovKVTDataParameter() = default;

std::unique_ptr<CZovKVTDataBase> CZovKVTDataParameter::Clone() const {
    auto copy = std::make_unique<CZovKVTDataParameter>();
    copy->Clone(this);
    return copy;
}

void CZovKVTDataParameter::Clone(const CZovKVTDataBase* source) {
    // Runs for a source of another node type too; only the unit and mapping flag need a parameter
    // as source.
    CZovKVTDataBase::Clone(source);
    if (const CZovKVTDataParameter* parameter = source ? source->fn_AsParameter() : nullptr; parameter && parameter != this) {
        m_strUnit = parameter->m_strUnit;
        m_bIsMapping = parameter->m_bIsMapping;
    }
}
