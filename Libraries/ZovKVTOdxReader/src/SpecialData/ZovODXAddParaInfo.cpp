/*
 * Holds a name, a value and a data type, and moves them to and from storage. WriteObject and
 * ReadObject must handle the same fields in the same order, with the base class part last, because
 * nothing in the stream names a field.
 */
#include "ZovKVTOdxReader/ZovODXAddParaInfo.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXAddParaInfo)

CZovODXAddParaInfo::CZovODXAddParaInfo() = default;
CZovODXAddParaInfo::CZovODXAddParaInfo(const CZovODXAddParaInfo& other) = default;
CZovODXAddParaInfo& CZovODXAddParaInfo::operator=(const CZovODXAddParaInfo& other) = default;
CZovODXAddParaInfo::~CZovODXAddParaInfo() = default;

void CZovODXAddParaInfo::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_dataType);
    odx.WriteString(m_name);
    odx.WriteString(m_value);
    CZovODXBase::WriteObject(storage);
}

void CZovODXAddParaInfo::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    // The result is not used, so the fields below are read the same way for any version.
    odx.ReadVersion();
    odx.Read(m_dataType);
    odx.ReadString(m_name);
    odx.ReadString(m_value);
    CZovODXBase::ReadObject(storage);
}

// Fills in a missing type and leaves one already set. From DATATYPE_NONE a first call sets the
// type, and a second call with another type then changes nothing.
void CZovODXAddParaInfo::OverwriteDataType(enumDataType dataType) {
    if (m_dataType == DATATYPE_NONE) m_dataType = dataType;
}

void CZovODXAddParaInfo::setName(const std::u16string& name) { m_name = name; }
void CZovODXAddParaInfo::setValue(const std::u16string& value) { m_value = value; }
void CZovODXAddParaInfo::setDataType(enumDataType dataType) { m_dataType = dataType; }
