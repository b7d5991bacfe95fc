/*
 * Represents a comparam as a value: it refers to the comparam and takes its default value and DOP
 * from there on each call, keeping only a name of its own. The constructor derives the names and
 * numeric ID from the comparam with the help of the handler. After ReadObject, PostProcess has to
 * run so that the stored reference is resolved against the element table.
 */
#include "ZovKVTOdxReader/ZovODXComparamToValue.h"

#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXComparamToValue)

CZovODXComparamToValue::CZovODXComparamToValue() = default;

CZovODXComparamToValue::CZovODXComparamToValue(Zov::Pointer::CPtrUse<CZovODXComparam> comparam,
                                               CZovHandlerIdRef& handler) {
    // Set before the null check, so a null comparam still defines the reference; names and numeric
    // ID then stay at their defaults and no ID is drawn from the handler.
    m_comparam.SetTarget(comparam, 0);
    if (!comparam) return;
    // An ID of "A.1" gives the short name "#A.1"; an empty ID sets none, rather than a bare "#".
    if (!comparam->GetID().empty()) setShortName(handler.Pool(u"#" + comparam->GetID()));
    // The label falls back to the short name: with no long name and short name "P2", the text is
    // "CP:P2". The long name set below has no such fallback.
    const std::u16string& label = comparam->GetLongName().empty() ? comparam->GetShortName() : comparam->GetLongName();
    handler.SetAt(u"CP:" + label, m_name);
    setLongName(comparam->GetLongName());
    setNumericId(handler.NextNumericId());
}

CZovODXComparamToValue::~CZovODXComparamToValue() = default;

void CZovODXComparamToValue::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    m_comparam.Write(odx);
    odx.WriteString(m_name);
    CZovODXValue::WriteObject(storage);
}

void CZovODXComparamToValue::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    m_comparam.Read(odx);
    odx.ReadString(m_name);
    CZovODXValue::ReadObject(storage);
}

const std::u16string& CZovODXComparamToValue::GetName() const { return m_name; }

// Gives empty text both when there is no comparam and when the comparam has no value.
std::u16string CZovODXComparamToValue::GetPhysicalDefaultValue() const {
    const CZovODXComparam* comparam = m_comparam.Get().Get();
    if (!comparam) return {};
    const Zov::Pointer::CPtrUse<CZovODXValueString> value = comparam->GetValue();
    return value ? value->GetValue() : std::u16string();
}

Zov::Pointer::CPtrUse<CZovODXDopBase> CZovODXComparamToValue::GetDop(const CZovODXDiagLayer* /*layer*/) const {
    const CZovODXComparam* comparam = m_comparam.Get().Get();
    if (!comparam) return {};
    return Zov::Pointer::CPtrUse<CZovODXDopBase>(comparam->GetDop());
}

void CZovODXComparamToValue::PostProcess(const CZovODXElementTable& elements, uint32_t& failure) {
    CZovODXValue::PostProcess(elements, failure);
    m_comparam.Resolve(elements, this);
}
