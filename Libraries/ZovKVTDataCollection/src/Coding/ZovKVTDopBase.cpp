#include <Zov/KVTDataCollection/Coding/ZovKVTDopBase.h>

#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXDtcDop.h>
#include <ZovKVTOdxReader/ZovODXDynamicEndmarkerField.h>
#include <ZovKVTOdxReader/ZovODXDynamicLengthField.h>

namespace {

// The coding parts of a simple DOP that a field uses for its item count or end marker.
void TakeSimple(const CZovODXDataObjectProp* dop, CZovKVTDopBase& into) {
    if (!dop) return;
    into.m_pCompuMethod = dop->GetCompuMethod().Get();
    into.m_pDiagCodedType = dop->GetDiagCodedType().Get();
    into.m_pPhysicalType = dop->GetPhysicalType().Get();
    into.m_pInternalConstr = dop->GetInternalConstr().Get();
}

}  // namespace

CZovKVTDopBase::CZovKVTDopBase(const CZovODXDopBase* dop) {
    if (auto* simple = dynamic_cast<const CZovODXDataObjectProp*>(dop)) {
        TakeSimple(simple, *this);
        m_pUnit = simple->GetUnit().Get();
    } else if (auto* dtc = dynamic_cast<const CZovODXDtcDop*>(dop)) {
        m_pCompuMethod = dtc->GetCompuMethod().Get();
        m_pDiagCodedType = dtc->GetDiagCodedType().Get();
        m_pPhysicalType = dtc->GetPhysicalType().Get();
    } else if (auto* counted = dynamic_cast<const CZovODXDynamicLengthField*>(dop)) {
        TakeSimple(counted->GetDetermineNumOfItemsDop().Get(), *this);
        m_ulNumberOfItemsBytePosition = counted->GetDetermineNumOfItemsBytePosition();
        m_ulNumberOfItemsBitPosition = counted->GetDetermineNumOfItemsBitPosition();
        m_ulOffset = counted->GetOffset();
    } else if (auto* endmarked = dynamic_cast<const CZovODXDynamicEndmarkerField*>(dop)) {
        TakeSimple(endmarked->GetTerminationDop().Get(), *this);
    }
}

CZovKVTDopBase::~CZovKVTDopBase() = default;
