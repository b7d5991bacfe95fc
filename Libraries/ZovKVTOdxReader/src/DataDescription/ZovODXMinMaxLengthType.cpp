/*
 * Describes a coded type bounded by a minimum length, an optional maximum length and a termination
 * kind, and stores these ahead of the CZovODXDiagCodedType data. The maximum is the one field that
 * may be missing, so it travels behind a presence byte that both directions must agree on.
 */
#include "ZovKVTOdxReader/ZovODXMinMaxLengthType.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXMinMaxLengthType)

CZovODXMinMaxLengthType::CZovODXMinMaxLengthType() = default;
CZovODXMinMaxLengthType::CZovODXMinMaxLengthType(const CZovODXMinMaxLengthType& other) = default;
CZovODXMinMaxLengthType& CZovODXMinMaxLengthType::operator=(const CZovODXMinMaxLengthType& other) = default;
CZovODXMinMaxLengthType::~CZovODXMinMaxLengthType() = default;

void CZovODXMinMaxLengthType::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_termination);
    odx.Write(m_minLength);
    // With a maximum of 8 the stream holds 1 and then 8; without one it holds just 0.
    odx.Write(uint8_t(m_maxLength ? 1 : 0));
    if (m_maxLength) odx.Write(*m_maxLength);
    CZovODXDiagCodedType::WriteObject(storage);
}

void CZovODXMinMaxLengthType::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_termination);
    odx.Read(m_minLength);
    if (odx.GetFile()) {
        // Cleared first, so that a stored absence also removes a maximum set before the read.
        m_maxLength.reset();
        uint8_t present = 0;
        odx.Read(present);
        // Any other byte counts as absent, and no length is then taken from the stream.
        if (present == 1) {
            uint32_t maxLength = 0;
            odx.Read(maxLength);
            m_maxLength = maxLength;
        }
    }
    CZovODXDiagCodedType::ReadObject(storage);
}

void CZovODXMinMaxLengthType::setTermination(enumTermination termination) { m_termination = termination; }
void CZovODXMinMaxLengthType::setMinLength(uint32_t minLength) { m_minLength = minLength; }
// A maximum of 0 still counts as present and is written with presence byte 1.
void CZovODXMinMaxLengthType::setMaxLength(uint32_t maxLength) { m_maxLength = maxLength; }
