/*
 * Adapts communication parameters of the loaded ODX model to the interface used by the rest of the
 * library. A lookup by id finds the model object, wraps it in a view and keeps that view for later
 * lookups, while the view reads from the model on every call and stores no value itself. Missing
 * parts of the model show up as an empty string, false or null, except in the conversion to coded
 * form, which throws when there is no DOP.
 */
#include <Zov/KVTDataCollection/Service/ZovKVTOdxDiagCommComparams.h>

#include <Zov/KVTDataCollection/Coding/ZovKVTConversion.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXComparam.h>
#include <ZovKVTOdxReader/ZovODXComparamSpec.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXDiagComm.h>
#include <ZovKVTOdxReader/ZovODXPhysicalType.h>

const std::u16string& CZovKVTOdxComparam::GetID() const {
    return m_comparam.GetID();
}

std::u16string CZovKVTOdxComparam::GetValue() const {
    const auto value = m_comparam.GetValue();
    return value ? value->GetValue() : std::u16string();
}

// Returns false and leaves dataType untouched when the DOP or its physical type is absent, so a
// caller must check the result before using it.
bool CZovKVTOdxComparam::fn_GetPhysicalDataType(int& dataType) const {
    const auto dop = m_comparam.GetDop();
    if (!dop) return false;
    const auto physicalType = dop->GetPhysicalType();
    if (!physicalType) return false;
    dataType = physicalType->GetBaseDataType();
    return true;
}

void CZovKVTOdxComparam::fn_PhysicalToCoded(const CZovKVTDataValue& physical, CZovKVTDataValue& coded) const {
    const auto dop = m_comparam.GetDop();
    if (!dop) throw CZovKVTErrorODX(DATA_DATA_MISSING_ODX_COMPONENT, u"Comparam without DOP: " + m_comparam.GetID());
    // The conversion takes its source by non-const reference; it gets a copy, so the
    // caller's value stays as it was.
    std::unique_ptr<CZovKVTDataValue> source = fn_CreateDataValue(physical.fn_GetDataType());
    *source = physical;
    source->fn_SetValidity(physical.fn_GetValidity());
    CZovKVTConversion().fn_PhysicalToCoded(*source, dop->GetCompuMethod().Get(), coded, dop->GetInternalConstr().Get());
}

CZovKVTOdxDiagCommComparams::~CZovKVTOdxDiagCommComparams() = default;

// The returned view belongs to m_views and must not be deleted by the caller. Views are keyed by
// the model object's address, so asking twice for the same parameter yields the same pointer.
const IZovKVTComparam* CZovKVTOdxDiagCommComparams::GetComParamByID(const std::u16string& id) const {
    CZovODXComparam* comparam = m_diagComm.GetComParamByID(id).Get();
    if (!comparam) return nullptr;
    auto& view = m_views[comparam];
    if (!view) view = std::make_unique<CZovKVTOdxComparam>(*comparam);
    return view.get();
}

std::u16string CZovKVTOdxDiagCommComparams::GetComparamSpecID() const {
    const auto spec = m_diagComm.GetComparamSpec();
    return spec ? spec->GetID() : std::u16string();
}

bool CZovKVTOdxDiagCommComparams::fn_HasComparamSpec() const {
    return static_cast<bool>(m_diagComm.GetComparamSpec());
}
