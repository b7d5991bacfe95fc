/*
 * Carries the identity of a model element: its short name, long name, textual ID and the number
 * under which references find it. That number comes from a handler's lookup of the ID, from the
 * caller or from the stream. After ReadObject has restored the fields, ResolveNumericId enters the
 * element into the table that is searched by number.
 */
#include "ZovKVTOdxReader/ZovODXElementId.h"

#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXElementId::CZovODXElementId() = default;

CZovODXElementId::CZovODXElementId(const std::u16string& id, CZovODXElementId& source, CZovHandlerIdRef& handler)
    : CZovODXBase(source), m_shortName(source.m_shortName), m_longName(source.m_longName), m_id(id),
      m_numericId(handler.Lookup(id)) {}

CZovODXElementId::CZovODXElementId(const CZovODXElementId& source, uint32_t numericId)
    : CZovODXBase(source), m_shortName(source.m_shortName), m_longName(source.m_longName), m_id(source.m_id),
      m_numericId(numericId) {}

// Copies the four identity fields; the base part of this object stays as it was.
CZovODXElementId& CZovODXElementId::operator=(const CZovODXElementId& other) {
    m_shortName = other.m_shortName;
    m_longName = other.m_longName;
    m_id = other.m_id;
    m_numericId = other.m_numericId;
    return *this;
}

CZovODXElementId::~CZovODXElementId() = default;

// The order of these writes is the stored layout: ReadObject takes the fields in the same order,
// with the base part last, so both must change together.
void CZovODXElementId::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_shortName);
    odx.WriteString(m_longName);
    odx.WriteString(m_id);
    odx.Write(m_numericId);
    CZovODXBase::WriteObject(storage);
}

void CZovODXElementId::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadString(m_shortName);
    odx.ReadString(m_longName);
    odx.ReadString(m_id);
    odx.Read(m_numericId);
    CZovODXBase::ReadObject(storage);
}

// An element with short name "A" and no long name yields "A"; one with neither yields its ID, even
// if that is empty.
const std::u16string& CZovODXElementId::GetName() const {
    if (!m_longName.empty()) return m_longName.str();
    if (!m_shortName.empty()) return m_shortName.str();
    return m_id.str();
}

const std::u16string& CZovODXElementId::GetShortName() const { return m_shortName; }
const std::u16string& CZovODXElementId::GetLongName() const { return m_longName; }
const std::u16string& CZovODXElementId::GetID() const { return m_id; }

void CZovODXElementId::ResolveNumericId(CZovODXElementTable& elements) {
    // Id 0 means an empty reference in the model, so no element may be entered under it. The table
    // is handed the bare pointer, so the element has to outlive its entry.
    if (m_numericId == 0 || m_numericId == NO_TABLE_ENTRY) return;
    elements.SetAt(getNumericId(), this);
}

uint32_t CZovODXElementId::getNumericId() const { return m_numericId; }
void CZovODXElementId::setID(const CZovODXText& id) { m_id = id; }
void CZovODXElementId::setNumericId(uint32_t numericId) { m_numericId = numericId; }
void CZovODXElementId::setShortName(const CZovODXText& shortName) { m_shortName = shortName; }
void CZovODXElementId::setLongName(const CZovODXText& longName) { m_longName = longName; }
