/*
 * Holds a text as a value object, stored after a version and ahead of the CZovODXVal data. The
 * text can be set through two methods that differ in the case of the first letter, in parameter
 * type and in return type.
 */
#include "ZovKVTOdxReader/ZovODXValueString.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXValueString)

CZovODXValueString::CZovODXValueString() = default;
CZovODXValueString::CZovODXValueString(const CZovODXValueString& other) = default;
CZovODXValueString& CZovODXValueString::operator=(const CZovODXValueString& other) = default;
CZovODXValueString::~CZovODXValueString() = default;

void CZovODXValueString::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_value);
    CZovODXVal::WriteObject(storage);
}

void CZovODXValueString::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadString(m_value);
    CZovODXVal::ReadObject(storage);
}

const std::u16string& CZovODXValueString::GetValue() const { return m_value; }

// Accepts any text, the empty one included, and reports 0 each time.
uint32_t CZovODXValueString::SetValue(const std::u16string& value) {
    m_value = value;
    return 0;
}

// Unlike SetValue, this takes a CZovODXText and returns nothing.
void CZovODXValueString::setValue(const CZovODXText& value) { m_value = value; }
