/*
 * Adds a byte and a bit position to the parameter base, with a flag telling whether a byte
 * position was given at all. The flag is needed because 0 is itself a valid position. Each setter
 * forgets the engine cache, as a layout built for the old position no longer fits.
 */
#include "ZovKVTOdxReader/ZovODXPositionableParam.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXPositionableParam::CZovODXPositionableParam() = default;
CZovODXPositionableParam::~CZovODXPositionableParam() = default;

CZovODXPositionableParam& CZovODXPositionableParam::operator=(const CZovODXPositionableParam& other) {
    CZovODXParam::operator=(other);
    m_hasBytePosition = other.m_hasBytePosition;
    m_bytePosition = other.m_bytePosition;
    m_bitPosition = other.m_bitPosition;
    return *this;
}

void CZovODXPositionableParam::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // The flag is stored as one byte, 1 or 0; reading accepts any nonzero value as set.
    odx.Write(uint8_t(m_hasBytePosition ? 1 : 0));
    odx.Write(m_bytePosition);
    odx.Write(m_bitPosition);
    CZovODXParam::WriteObject(storage);
}

void CZovODXPositionableParam::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // Without a file the position fields keep their values, but the base class still reads and
    // forgets the engine cache.
    if (odx.GetFile()) {
        uint8_t hasBytePosition = 0;
        odx.Read(hasBytePosition);
        m_hasBytePosition = hasBytePosition != 0;
        odx.Read(m_bytePosition);
        odx.Read(m_bitPosition);
    }
    CZovODXParam::ReadObject(storage);
}

// Returns the number even when no byte position was given, so callers check GetHasBytePosition to
// tell an explicit 0 from none.
uint32_t CZovODXPositionableParam::GetBytePosition() const { return m_bytePosition; }
bool CZovODXPositionableParam::GetHasBytePosition() const { return m_hasBytePosition; }
uint32_t CZovODXPositionableParam::GetBitPosition() const { return m_bitPosition; }

void CZovODXPositionableParam::setBytePosition(uint32_t bytePosition) {
    m_bytePosition = bytePosition;
    // Any value sets the flag, so setBytePosition(0) means the first byte and not "no position".
    m_hasBytePosition = true;
    ForgetEngineCache();
}

// Leaves the byte position flag as it is.
void CZovODXPositionableParam::setBitPosition(uint32_t bitPosition) {
    m_bitPosition = bitPosition;
    ForgetEngineCache();
}

// Unlike setBytePosition, this can also clear the flag; the numbers are stored even then.
void CZovODXPositionableParam::SetPosition(bool hasBytePosition, uint32_t bytePosition, uint32_t bitPosition) {
    m_hasBytePosition = hasBytePosition;
    m_bytePosition = bytePosition;
    m_bitPosition = bitPosition;
    ForgetEngineCache();
}
