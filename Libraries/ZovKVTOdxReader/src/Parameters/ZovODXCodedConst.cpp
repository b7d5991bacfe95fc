/*
 * Implements the parameter whose value is a constant, kept as text next to the coded type that
 * describes it. Position, identity and the engine cache live in the base classes, which each copy,
 * write and read here also calls. Both setters drop the engine cache because it depends on the
 * values they change.
 */
#include "ZovKVTOdxReader/ZovODXCodedConst.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include <utility>

ZOV_ODX_REGISTER_STORABLE(CZovODXCodedConst)

CZovODXCodedConst::CZovODXCodedConst() = default;
CZovODXCodedConst::~CZovODXCodedConst() = default;

CZovODXCodedConst& CZovODXCodedConst::operator=(const CZovODXCodedConst& other) {
    // The base assignment also takes over the engine cache of the other parameter, so the fields
    // below must be copied too for the cache to match them.
    CZovODXPositionableParam::operator=(other);
    m_codedValue = other.m_codedValue;
    m_diagCodedType = other.m_diagCodedType;
    return *this;
}

void CZovODXCodedConst::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_codedValue);
    odx.WriteOwned(m_diagCodedType);
    CZovODXPositionableParam::WriteObject(storage);
}

void CZovODXCodedConst::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadString(m_codedValue);
    odx.ReadOwned(m_diagCodedType);
    // This chain ends in CZovODXParam::ReadObject, which forgets the engine cache; that is why no
    // call for it is needed here.
    CZovODXPositionableParam::ReadObject(storage);
}

enumDataType CZovODXCodedConst::fn_GetDiagCodedType() const {
    // CZovODXParam::PostProcess hands this result to OverwriteDataType, so a missing coded type
    // arrives there as DATATYPE_NONE.
    return m_diagCodedType ? m_diagCodedType->GetBaseDataType() : DATATYPE_NONE;
}

Zov::Pointer::CPtrUse<CZovODXDiagCodedType> CZovODXCodedConst::GetDiagCodedType() const { return m_diagCodedType; }
std::u16string CZovODXCodedConst::GetCodedValue() const { return m_codedValue; }

void CZovODXCodedConst::setDiagCodedType(Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> codedType) {
    m_diagCodedType = std::move(codedType);
    // A kept layout points at the coded type this one replaces.
    ForgetEngineCache();
}
void CZovODXCodedConst::setCodedValue(const CZovODXText& codedValue) {
    m_codedValue = codedValue;
    ForgetEngineCache();
}
