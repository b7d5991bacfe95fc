/*
 * Holds what the field kinds share: numbered references to a basic structure and to an environment
 * data description, and a visibility flag. The derived classes write their own members first and
 * then call WriteObject and ReadObject here, which pass on to CZovODXComplexDop. PostProcess
 * resolves both references, so a derived class that overrides it has to call this one as well.
 */
#include "ZovKVTOdxReader/ZovODXField.h"

#include "ZovKVTOdxReader/ZovODXBasicStructure.h"
#include "ZovKVTOdxReader/ZovODXEnvDataDesc.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

using Zov::Pointer::CPtrUse;

CZovODXField::CZovODXField() = default;
CZovODXField::~CZovODXField() = default;

CZovODXField& CZovODXField::operator=(const CZovODXField& other) {
    CZovODXComplexDop::operator=(other);
    m_basicStructure = other.m_basicStructure;
    m_envDataDesc = other.m_envDataDesc;
    m_isVisible = other.m_isVisible;
    return *this;
}

void CZovODXField::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    m_basicStructure.Write(odx);
    m_envDataDesc.Write(odx);
    // Stored as one byte, 0 or 1, so the stored form does not depend on how bool is laid out.
    odx.Write(uint8_t(m_isVisible ? 1 : 0));
    CZovODXComplexDop::WriteObject(storage);
}

void CZovODXField::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    m_basicStructure.Read(odx);
    m_envDataDesc.Read(odx);
    // Without a file the flag keeps its value; otherwise the local 0 would turn a visible field
    // invisible. Any nonzero byte reads as visible.
    if (odx.GetFile()) {
        uint8_t isVisible = 0;
        odx.Read(isVisible);
        m_isVisible = isVisible != 0;
    }
    CZovODXComplexDop::ReadObject(storage);
}

CPtrUse<CZovODXBasicStructure> CZovODXField::GetBasicStructure() const { return m_basicStructure.Get(); }
CPtrUse<CZovODXEnvDataDesc> CZovODXField::GetEnvDataDesc() const { return m_envDataDesc.Get(); }
bool CZovODXField::GetIsVisible() const { return m_isVisible; }

void CZovODXField::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_basicStructure.Resolve(elements, this);
    m_envDataDesc.Resolve(elements, this);
}
uint32_t CZovODXField::GetBasicStructureId() const { return m_basicStructure.GetId(); }
uint32_t CZovODXField::GetEnvDataDescId() const { return m_envDataDesc.GetId(); }
