#include <Zov/KVTDataCollection/Coding/ZovKVTDopBase.h>

#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXDtcDop.h>

CZovKVTDopBase::CZovKVTDopBase(const CZovODXDopBase* dop) {
    if (auto* simple = dynamic_cast<const CZovODXDataObjectProp*>(dop)) {
        m_pCompuMethod = simple->GetCompuMethod().Get();
        m_pDiagCodedType = simple->GetDiagCodedType().Get();
        m_pPhysicalType = simple->GetPhysicalType().Get();
        m_pInternalConstr = simple->GetInternalConstr().Get();
        m_pUnit = simple->GetUnit().Get();
    } else if (auto* dtc = dynamic_cast<const CZovODXDtcDop*>(dop)) {
        m_pCompuMethod = dtc->GetCompuMethod().Get();
        m_pDiagCodedType = dtc->GetDiagCodedType().Get();
        m_pPhysicalType = dtc->GetPhysicalType().Get();
    }
    // Dynamic-length and end-marker fields join here once the model holds them; until then
    // they stay empty like every other complex DOP.
}

CZovKVTDopBase::~CZovKVTDopBase() = default;
