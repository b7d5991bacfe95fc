/*
 * Combines a complex DOP and a parameter container with an optional byte size. In storage the size
 * and its flag come first, then the two base classes, in an order that reading and writing must
 * share.
 */
#include "ZovKVTOdxReader/ZovODXBasicStructure.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXBasicStructure::CZovODXBasicStructure() = default;
CZovODXBasicStructure::~CZovODXBasicStructure() = default;

void CZovODXBasicStructure::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_byteSize);
    odx.Write(uint8_t(m_hasByteSize ? 1 : 0));
    CZovODXComplexDop::WriteObject(storage);
    CZovODXParamContainer::WriteObject(storage);
}

void CZovODXBasicStructure::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // Without a file the size and flag keep their values, but both base classes still get their
    // turn.
    if (odx.GetFile()) {
        odx.Read(m_byteSize);
        uint8_t hasByteSize = 0;
        odx.Read(hasByteSize);
        m_hasByteSize = hasByteSize != 0;
    }
    CZovODXComplexDop::ReadObject(storage);
    CZovODXParamContainer::ReadObject(storage);
}

uint32_t CZovODXBasicStructure::GetByteSize() const { return m_byteSize; }
bool CZovODXBasicStructure::HasByteSize() const { return m_hasByteSize; }

// Any value counts as set, including 0: setByteSize(0) makes HasByteSize true, so the flag and not
// the number tells whether a size exists.
void CZovODXBasicStructure::setByteSize(uint32_t byteSize) {
    m_byteSize = byteSize;
    m_hasByteSize = true;
}
