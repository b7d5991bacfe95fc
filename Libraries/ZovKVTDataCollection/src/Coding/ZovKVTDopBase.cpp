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

void TakeDop(const CZovODXDataObjectProp& simple, CZovKVTDopBase& into) {
    TakeSimple(&simple, into);
    into.m_pUnit = simple.GetUnit().Get();
}

void TakeDtcDop(const CZovODXDtcDop& dtc, CZovKVTDopBase& into) {
    into.m_pCompuMethod = dtc.GetCompuMethod().Get();
    into.m_pDiagCodedType = dtc.GetDiagCodedType().Get();
    into.m_pPhysicalType = dtc.GetPhysicalType().Get();
}

void TakeCountingField(const CZovODXDynamicLengthField& counted, CZovKVTDopBase& into) {
    TakeSimple(counted.GetDetermineNumOfItemsDop().Get(), into);
    into.m_ulNumberOfItemsBytePosition = counted.GetDetermineNumOfItemsBytePosition();
    into.m_ulNumberOfItemsBitPosition = counted.GetDetermineNumOfItemsBitPosition();
    into.m_ulOffset = counted.GetOffset();
}

void TakeEndmarkedField(const CZovODXDynamicEndmarkerField& endmarked, CZovKVTDopBase& into) {
    TakeSimple(endmarked.GetTerminationDop().Get(), into);
}

// Whether the id is one of the model's classes (then the switch above told every kind that
// has coding parts).
bool IsModelClass(uint32_t classId) {
    for (const ZovODXClassId::Entry& entry : ZovODXClassId::kTable)
        if (entry.id == classId) return true;
    return false;
}

}  // namespace

// Every simple parameter gathers its DOP, so the class is told by its id; a run-time cast
// across the libraries would cost more than the coding. Classes derived outside the model
// have ids of their own and are told by their type.
CZovKVTDopBase::CZovKVTDopBase(const CZovODXDopBase* dop) {
    switch (dop ? dop->GetClassId() : ZovODXClassId::NULL_CLASS_ID) {
        case CZovODXDataObjectProp::CLASS_ID: TakeDop(*static_cast<const CZovODXDataObjectProp*>(dop), *this); return;
        case CZovODXDtcDop::CLASS_ID: TakeDtcDop(*static_cast<const CZovODXDtcDop*>(dop), *this); return;
        case CZovODXDynamicLengthField::CLASS_ID:
            TakeCountingField(*static_cast<const CZovODXDynamicLengthField*>(dop), *this);
            return;
        case CZovODXDynamicEndmarkerField::CLASS_ID:
            TakeEndmarkedField(*static_cast<const CZovODXDynamicEndmarkerField*>(dop), *this);
            return;
        default: break;
    }
    if (!dop || IsModelClass(dop->GetClassId())) return;
    if (auto* simple = dynamic_cast<const CZovODXDataObjectProp*>(dop))
        TakeDop(*simple, *this);
    else if (auto* dtc = dynamic_cast<const CZovODXDtcDop*>(dop))
        TakeDtcDop(*dtc, *this);
    else if (auto* counted = dynamic_cast<const CZovODXDynamicLengthField*>(dop))
        TakeCountingField(*counted, *this);
    else if (auto* endmarked = dynamic_cast<const CZovODXDynamicEndmarkerField*>(dop))
        TakeEndmarkedField(*endmarked, *this);
}

CZovKVTDopBase::~CZovKVTDopBase() = default;
