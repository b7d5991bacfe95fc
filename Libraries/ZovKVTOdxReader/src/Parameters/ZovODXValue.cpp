/*
 * Describes a value parameter: a physical default text plus the data object that gives its type,
 * which is named either by numeric id or by short name. PostProcess resolves the id against the
 * element table; the short name is looked up later, in GetDop, with the layer the caller supplies.
 * The two texts share one block that is allocated when the first non-empty text arrives. Three
 * SetFrom methods build such a parameter out of a switch key, a case or a table row.
 */
#include "ZovKVTOdxReader/ZovODXValue.h"

#include "ZovKVTOdxReader/ZovODXCase.h"
#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStructure.h"
#include "ZovKVTOdxReader/ZovODXSwitchKey.h"
#include "ZovKVTOdxReader/ZovODXTableRow.h"

#include <stdexcept>

ZOV_ODX_REGISTER_STORABLE(CZovODXValue)

CZovODXValue::CZovODXValue() = default;
CZovODXValue::~CZovODXValue() = default;

CZovODXValue& CZovODXValue::operator=(const CZovODXValue& other) {
    CZovODXPositionableParam::operator=(other);
    // The text block has one owner, so assignment makes a copy of it; a source without one clears
    // the block here.
    m_rare = other.m_rare ? std::make_unique<RareTexts>(*other.m_rare) : nullptr;
    m_dop = other.m_dop;
    return *this;
}

void CZovODXValue::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(GetOwnPhysicalDefaultValue());
    m_dop.Write(odx);
    odx.WriteString(DopSnref());
    CZovODXPositionableParam::WriteObject(storage);
}

void CZovODXValue::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // A string index the table does not hold leaves a text as it was.
    std::u16string physicalDefaultValue = GetOwnPhysicalDefaultValue(), dopSnref = DopSnref();
    odx.ReadString(physicalDefaultValue);
    m_dop.Read(odx);
    odx.ReadString(dopSnref);
    // Both texts go through SetRareText, so a new object whose stored texts are empty gets no
    // block.
    SetRareText(&RareTexts::physicalDefaultValue, physicalDefaultValue);
    SetRareText(&RareTexts::dopSnref, dopSnref);
    CZovODXPositionableParam::ReadObject(storage);
}

enumDataType CZovODXValue::fn_GetDiagCodedType() const {
    // The short name is not tried here, as that needs a layer: a parameter that has just a short
    // name gives DATATYPE_NONE.
    return m_dop.Get() ? m_dop.Get()->fn_GetDiagCodedType() : DATATYPE_NONE;
}

uint32_t CZovODXValue::SetValue(const std::u16string& value) {
    SetRareText(&RareTexts::physicalDefaultValue, value);
    ForgetEngineCache();
    return 0;
}

std::u16string CZovODXValue::GetPhysicalDefaultValue() const { return GetOwnPhysicalDefaultValue(); }

const std::u16string& CZovODXValue::GetOwnPhysicalDefaultValue() const {
    static const std::u16string kNoText;
    return m_rare ? m_rare->physicalDefaultValue : kNoText;
}

const std::u16string& CZovODXValue::DopSnref() const {
    static const std::u16string kNoText;
    return m_rare ? m_rare->dopSnref : kNoText;
}

void CZovODXValue::SetRareText(std::u16string RareTexts::*text, const std::u16string& value) {
    // An empty text without a block is already what the getters report, so nothing is allocated.
    // Once a block exists, an empty value is stored in it and clears the old text.
    if (!m_rare && value.empty()) return;
    if (!m_rare) m_rare = std::make_unique<RareTexts>();
    (*m_rare).*text = value;
}

Zov::Pointer::CPtrUse<CZovODXDopBase> CZovODXValue::GetDop(const CZovODXDiagLayer* layer) const {
    // A resolved reference wins over the short name. With neither a reference nor a layer the
    // result is a null pointer.
    if (m_dop.Get()) return m_dop.Get();
    if (layer) return layer->GetDopBySN(DopSnref());
    return {};
}

void CZovODXValue::SetFromSwitchKey(const CZovODXSwitchKey* switchKey, uint32_t byteOffset) {
    if (!switchKey) throw std::invalid_argument("value parameter from a null switch key");
    // The switch key's byte position counts from `byteOffset`: an offset of 4 and a position of 2
    // put the parameter at byte 6.
    SetPosition(true, byteOffset + switchKey->GetBytePosition(), switchKey->GetBitPosition());
    m_dop.SetTarget(switchKey->GetDop(), switchKey->GetDopId());
}

void CZovODXValue::SetFromCase(const CZovODXCase* muxCase, uint32_t bytePosition) {
    if (!muxCase) throw std::invalid_argument("value parameter from a null case");
    TakeIdentity(*muxCase);
    SetPosition(true, bytePosition, 0);
    m_dop.SetTarget(muxCase->GetStructure(), muxCase->GetStructureId());
}

void CZovODXValue::SetFromTableRow(const CZovODXTableRow* row) {
    if (!row) throw std::invalid_argument("value parameter from a null table row");
    TakeIdentity(*row);
    // The byte and bit position stay as they were; just the flag is false, unlike in the two
    // methods above.
    SetPosition(false, GetBytePosition(), GetBitPosition());
    m_dop.SetTarget(row->GetStructure(), row->GetStructureId());
}

void CZovODXValue::TakeIdentity(const CZovODXElementId& source) {
    setID(source.GetID());
    setShortName(source.GetShortName());
    setLongName(source.GetLongName());
}

void CZovODXValue::PostProcess(const CZovODXElementTable& elements, uint32_t& failure) {
    m_dop.Resolve(elements, this);
    CZovODXParam::PostProcess(elements, failure);
}

void CZovODXValue::setDopSnref(const CZovODXText& shortName) {
    SetRareText(&RareTexts::dopSnref, shortName);
    ForgetEngineCache();
}
void CZovODXValue::setDopRef(uint32_t numericId) {
    m_dop.SetId(numericId);
    ForgetEngineCache();
}
void CZovODXValue::setPhysicalDefaultValue(const CZovODXText& value) {
    SetRareText(&RareTexts::physicalDefaultValue, value);
    ForgetEngineCache();
}
