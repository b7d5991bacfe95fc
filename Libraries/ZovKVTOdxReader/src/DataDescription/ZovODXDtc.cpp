/*
 * Holds one trouble code with its display form, text and level, and a reference back to the
 * DTC-DOP it belongs to. That reference is kept as a numeric ID and a pointer: reading or
 * setDtcDopRef sets the ID and clears the pointer, and PostProcess resolves it. The record also
 * carries the element ID part and the special data groups of the second base.
 */
#include "ZovKVTOdxReader/ZovODXDtc.h"

#include "ZovKVTOdxReader/ZovODXDtcDop.h"
#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include "Zov/Platform/Text.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXDtc)

CZovODXDtc::CZovODXDtc() = default;
CZovODXDtc::~CZovODXDtc() = default;

CZovODXDtc& CZovODXDtc::operator=(const CZovODXDtc& other) {
    CZovODXElementId::operator=(other);
    CZovODXSdgsContainer::operator=(other);
    m_troubleCode = other.m_troubleCode;
    m_displayTroubleCode = other.m_displayTroubleCode;
    m_text = other.m_text;
    m_level = other.m_level;
    m_dtcDop = other.m_dtcDop;
    m_dtcDopId = other.m_dtcDopId;
    return *this;
}

void CZovODXDtc::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    // STREAM_VERSION must stay at 2 or above, because the DTC-DOP ID below is written
    // unconditionally but read back only from version 2 on.
    odx.WriteVersion(STREAM_VERSION);
    odx.Write(m_troubleCode);
    odx.WriteString(m_displayTroubleCode);
    odx.WriteString(m_text);
    odx.WriteString(m_level);
    // Prefers the resolved DTC-DOP's own number, so a renumbered DOP is stored correctly.
    odx.Write(uint32_t(m_dtcDop ? m_dtcDop->getNumericId() : m_dtcDopId));
    CZovODXElementId::WriteObject(storage);
    CZovODXSdgsContainer::WriteObject(storage);
}

void CZovODXDtc::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    const uint32_t version = odx.ReadVersion();
    if (odx.GetFile()) odx.Read(m_troubleCode);
    odx.ReadString(m_displayTroubleCode);
    odx.ReadString(m_text);
    odx.ReadString(m_level);
    if (odx.GetFile()) {
        m_dtcDop = {};
        // Records of version 1 were written before DTCs named their DTC-DOP.
        m_dtcDopId = 0;
        // Reading an ID from a version 1 record would consume bytes that belong to the base parts
        // that follow.
        if (version >= 2) odx.Read(m_dtcDopId);
    }
    CZovODXElementId::ReadObject(storage);
    CZovODXSdgsContainer::ReadObject(storage);
}

uint32_t CZovODXDtc::GetTroubleCode() const { return m_troubleCode; }
std::u16string CZovODXDtc::GetDisplayTroubleCode() const { return m_displayTroubleCode; }
std::u16string CZovODXDtc::GetText() const { return m_text; }
std::u16string CZovODXDtc::GetLevel() const { return m_level; }
Zov::Pointer::CPtrUse<CZovODXDtcDop> CZovODXDtc::GetDtcDop() const { return m_dtcDop; }

void CZovODXDtc::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_dtcDop = ResolveNumericRef<CZovODXDtcDop>(elements, m_dtcDopId, this);
}

// The bits are kept and only the sign is dropped: -1 becomes 4294967295.
void CZovODXDtc::setTroubleCode(int32_t troubleCode) { m_troubleCode = uint32_t(troubleCode); }
void CZovODXDtc::setDisplayTroubleCode(const CZovODXText& text) { m_displayTroubleCode = text; }
void CZovODXDtc::setText(const CZovODXText& text) { m_text = text; }
// The level is kept as decimal text, so 3 becomes "3"; the widening to int matches the %d format.
void CZovODXDtc::setLevel(uint8_t level) { m_level = Zov::Platform::Format(u"%d", int(level)); }

// Clears the old pointer as well, since WriteObject would otherwise store the old DOP's number
// instead of this ID.
void CZovODXDtc::setDtcDopRef(uint32_t numericId) {
    m_dtcDopId = numericId;
    m_dtcDop = {};
}
