/*
 * Builds and stores the ordered parameter list that results from a comparam spec once the
 * overriding refs are applied. The constructor settles each comparam's text, has the manager find
 * or create the matching comparam and its parameter, and records them in the caller's map and in
 * this list. m_params and m_ids run in parallel, entry for entry, and the other methods index both
 * with one counter. After ReadObject the pointers are empty until PostProcess resolves them from
 * the ids.
 */
#include "ZovKVTOdxReader/ZovODXComparamCollection.h"

#include "ZovKVTOdxReader/ZovODXComparamManager.h"
#include "ZovKVTOdxReader/ZovODXComparamToValue.h"
#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include "ZovODXIdMaps.h"

#include <functional>
#include <string>

ZOV_ODX_REGISTER_STORABLE(CZovODXComparamCollection)

bool CZovODXComparamCollection::IsListed(const std::u16string& comparamId) {
    // A mark counts wherever it stands in the id, not just at its start or end, and one of the two
    // is enough to keep the comparam off the list.
    const std::u16string_view id(comparamId);
    return id.find(BAUDRATE_MARK) == std::u16string_view::npos && id.find(TIMEOUT_MARK) == std::u16string_view::npos;
}

CZovODXComparamCollection::CZovODXComparamCollection() = default;

CZovODXComparamCollection::CZovODXComparamCollection(Zov::Collection::CMapIdChild<CZovODXComparamRef>& refs,
                                                     Zov::Collection::CMapIdChild<CZovODXComparam>& comparamMap,
                                                     Zov::Pointer::CPtrUse<CZovODXComparamSpec> spec,
                                                     CZovHandlerIdRef& handler, CZovODXComparamManager* manager) {
    // Without a spec or a manager the collection stays empty and the caller's map is left as it
    // was.
    if (!spec || !manager) return;
    const uint32_t count = spec->GetComparamCount();
    // Counted ahead because the segment size is set before the first Add. A spec of five
    // comparams, two of them with a mark in the id, gives segments of three.
    int32_t listed = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (const auto comparam = spec->GetComparamByIndex(i); comparam && IsListed(comparam->GetID())) ++listed;
    // One segment holds the whole list.
    if (listed != 0) {
        if (listed != m_params.GetSegmentSize()) m_params.SetSegmentSize(listed);
        if (listed != m_ids.GetSegmentSize()) m_ids.SetSegmentSize(listed);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const Zov::Pointer::CPtrUse<CZovODXComparam> comparam = spec->GetComparamByIndex(i);
        if (!comparam) continue;
        const std::u16string& id = comparam->GetID();
        // The ref's value wins, an empty one included; else the spec's default; else no text.
        const std::u16string* value = nullptr;
        // A pointer rather than a copied text keeps "no text given" (null) apart from "empty text
        // given", which must still override the default.
        if (const CZovODXComparamRef* ref = refs.Get(id)) value = &ref->GetValue();
        else if (const auto deflt = comparam->GetValue()) value = &deflt->GetValue();
        // The manager returns one and the same comparam for equal id and text, so collections
        // built with equal settings end up sharing their entries.
        const Zov::Pointer::CPtrUse<CZovODXComparam> effective = manager->GetComparam(id, value, comparam, handler);
        if (!effective) continue;
        // Done before the IsListed test, so comparams with a baudrate or timeout mark are still
        // found in the map although they never become list entries.
        ZovODXIdMaps::InsertOrReplace(comparamMap, effective->GetID(), effective.Get());
        if (!IsListed(id)) continue;
        const Zov::Pointer::CPtrUse<CZovODXComparamToValue> parameter = manager->GetValue(effective, handler);
        m_params.Add(Zov::Pointer::CPtrUse<CZovODXParam>(parameter));
        // A missing parameter still adds an id of 0, which keeps both arrays the same length.
        m_ids.Add(parameter ? parameter->getNumericId() : 0u);
    }
}

CZovODXComparamCollection::~CZovODXComparamCollection() = default;

// Parameters are compared by address and in order: two distinct objects with equal contents count
// as different. The ids are compared as well, since they still tell two collections apart while
// their pointers are unresolved.
bool CZovODXComparamCollection::HoldsSameParams(const CZovODXComparamCollection& other) const {
    if (m_ids.GetCount() != other.m_ids.GetCount() || m_params.GetCount() != other.m_params.GetCount()) return false;
    for (int32_t i = 0; i < m_ids.GetCount(); ++i)
        if (m_ids.GetAt(i) != other.m_ids.GetAt(i)) return false;
    for (int32_t i = 0; i < m_params.GetCount(); ++i)
        if (m_params.GetAt(i).Get() != other.m_params.GetAt(i).Get()) return false;
    return true;
}

size_t CZovODXComparamCollection::MixParamsInto(size_t seed) const {
    // Mixes the same addresses in the same order that HoldsSameParams compares, so collections it
    // calls equal get equal results from equal seeds. The multiplication comes before the XOR,
    // which makes the order of the parameters count.
    for (const auto& param : m_params) seed = seed * 1000003u ^ std::hash<const void*>()(param.Get());
    return seed;
}

uint32_t CZovODXComparamCollection::GetParamCount() const { return uint32_t(m_params.GetCount()); }

Zov::Pointer::CPtrUse<CZovODXParam> CZovODXComparamCollection::GetParamByIndex(uint32_t index) const {
    if (index >= uint32_t(m_params.GetCount())) return {};
    return m_params.GetAt(int32_t(index));
}

void CZovODXComparamCollection::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteCount(m_ids.GetCount());
    for (int32_t i = 0; i < m_ids.GetCount(); ++i) {
        const CZovODXParam* param = m_params.GetAt(i).Get();
        // A resolved parameter gives its current number; an unresolved one falls back to the id
        // that was read, so a collection can be written again without PostProcess.
        odx.Write(uint32_t(param ? param->getNumericId() : m_ids.GetAt(i)));
    }
    CZovODXBase::WriteObject(storage);
}

void CZovODXComparamCollection::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    odx.ReadIdArray(m_ids);
    m_params.RemoveAll();
    if (m_ids.GetCount() != 0) m_params.SetSegmentSize(m_ids.GetSegmentSize());
    // One empty placeholder per id: PostProcess replaces entries with SetAt, and WriteObject reads
    // m_params at each index of m_ids.
    for (int32_t i = 0; i < m_ids.GetCount(); ++i) m_params.Add(Zov::Pointer::CPtrUse<CZovODXParam>());
    CZovODXBase::ReadObject(storage);
}

void CZovODXComparamCollection::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    for (int32_t i = 0; i < m_ids.GetCount(); ++i)
        m_params.SetAt(i, ResolveNumericRef<CZovODXParam>(elements, m_ids.GetAt(i), this));
}
