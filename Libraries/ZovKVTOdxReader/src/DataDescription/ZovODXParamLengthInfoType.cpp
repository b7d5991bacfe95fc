#include "ZovKVTOdxReader/ZovODXParamLengthInfoType.h"

#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

// The LENGTH-KEY parameter class comes with the parameter classes. A build without them has no
// element that can be one, so every stored reference to one is to an element of another class.
#if __has_include("ZovKVTOdxReader/ZovODXLengthKey.h")
#include "ZovKVTOdxReader/ZovODXLengthKey.h"
#define ZOV_ODX_HAVE_LENGTH_KEY 1
#else
#define ZOV_ODX_HAVE_LENGTH_KEY 0
#endif

ZOV_ODX_REGISTER_STORABLE(CZovODXParamLengthInfoType)

CZovODXParamLengthInfoType::CZovODXParamLengthInfoType() = default;
CZovODXParamLengthInfoType::CZovODXParamLengthInfoType(const CZovODXParamLengthInfoType& other) = default;
CZovODXParamLengthInfoType& CZovODXParamLengthInfoType::operator=(const CZovODXParamLengthInfoType& other) = default;
CZovODXParamLengthInfoType::~CZovODXParamLengthInfoType() = default;

void CZovODXParamLengthInfoType::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // A resolved target is in the element table under this same number.
    odx.Write(m_lengthKeyId);
    CZovODXDiagCodedType::WriteObject(storage);
}

void CZovODXParamLengthInfoType::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    if (odx.GetFile()) {
        odx.Read(m_lengthKeyId);
        m_lengthKey = {};
    }
    CZovODXDiagCodedType::ReadObject(storage);
}

Zov::Pointer::CPtrUse<CZovODXLengthKey> CZovODXParamLengthInfoType::GetLengthKey() const { return m_lengthKey; }

void CZovODXParamLengthInfoType::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
#if ZOV_ODX_HAVE_LENGTH_KEY
    m_lengthKey = ResolveNumericRef<CZovODXLengthKey>(elements, m_lengthKeyId, this);
#else
    (void)elements;
    // No identity of its own: any unresolvable reference reports just the number.
    if (m_lengthKeyId != 0) throw CZovODXObjectNotFoundException(m_lengthKeyId);
    m_lengthKey = {};
#endif
}

void CZovODXParamLengthInfoType::setLengthKey(uint32_t numericId) {
    m_lengthKeyId = numericId;
    m_lengthKey = {};
}
