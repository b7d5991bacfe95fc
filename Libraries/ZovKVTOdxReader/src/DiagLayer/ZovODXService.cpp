/*
 * Ties a service to its request and its positive and negative responses, each held as a numeric id
 * plus a pointer. The setters and ReadObject fill the ids and empty the pointers; PostProcess then
 * looks the pointers up. A second constructor makes the copy that a layer adds for a referenced or
 * inherited service. Callers see the service's own negative responses followed by those of its
 * layer.
 */
#include "ZovKVTOdxReader/ZovODXService.h"

#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXGlobalNegResponse.h"
#include "ZovKVTOdxReader/ZovODXNegResponse.h"
#include "ZovKVTOdxReader/ZovODXPosResponse.h"
#include "ZovKVTOdxReader/ZovODXRequest.h"
#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"


ZOV_ODX_REGISTER_STORABLE(CZovODXService)

namespace {

using Zov::Pointer::CPtrUse;

// Writes the count, then one id per reference. A resolved target's id is preferred to the kept
// one, so the list can be written before or after PostProcess.
template <class Refs>
void WriteResponseRefs(CZovODXStorage2& odx, const Refs& refs) {
    odx.WriteCount(int32_t(refs.size()));
    for (const auto& ref : refs) odx.Write(uint32_t(ref.target ? ref.target->getNumericId() : ref.id));
}

// The stored ids; the targets stay empty until PostProcess.
template <class Refs>
void ReadResponseRefs(CZovODXStorage2& odx, Refs& refs) {
    const uint32_t count = odx.ReadCount(4);
    refs.clear();
    // The room comes from ReservableCount, not straight from the stored count; push_back grows the
    // list if more ids follow.
    refs.reserve(size_t(odx.ReservableCount(count)));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        odx.Read(id);
        refs.push_back({id, {}});
    }
}

// Replaces the list and drops the old targets, so PostProcess must run again before the getters
// give any.
template <class Refs>
void SetRefs(Refs& refs, const CZovODXService::IdList& numericIds) {
    refs.clear();
    refs.reserve(size_t(numericIds.GetCount()));
    for (uint32_t id : numericIds) refs.push_back({id, {}});
}

// Fills the targets in place, so a reference keeps its index whatever the lookup gives.
template <class T, class Refs>
void ResolveResponseRefs(const CZovODXElementTable& elements, Refs& refs, const CZovODXElementId* referrer) {
    for (auto& ref : refs) ref.target = ResolveNumericRef<T>(elements, ref.id, referrer);
}

}  // namespace

CZovODXService::CZovODXService() = default;

// newId goes to the base alone, while m_serviceId keeps the source's value: layer L1 copying a
// service S1 passes L1_S1 as newId, and m_serviceId stays S1. Request and responses are taken over
// as references with their present targets, so a copy of a resolved service needs no lookup for
// them.
CZovODXService::CZovODXService(const std::u16string& newId, CZovODXService& source, CZovHandlerIdRef& handler,
                               CZovODXDiagLayer& target)
    : CZovODXDiagComm(newId, source, handler, target), m_serviceId(source.m_serviceId), m_request(source.m_request),
      m_requestId(source.m_requestId), m_posResponses(source.m_posResponses), m_negResponses(source.m_negResponses),
      m_isMultiple(source.m_isMultiple) {}

CZovODXService::~CZovODXService() = default;

void CZovODXService::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.WriteVersion(1);
    odx.WriteString(m_serviceId);
    odx.Write(uint32_t(m_request ? m_request->getNumericId() : m_requestId));
    WriteResponseRefs(odx, m_posResponses);
    WriteResponseRefs(odx, m_negResponses);
    odx.Write(uint8_t(m_isMultiple ? 1 : 0));
    CZovODXDiagComm::WriteObject(storage);
}

void CZovODXService::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    odx.ReadString(m_serviceId);
    m_request = {};
    odx.Read(m_requestId);
    ReadResponseRefs(odx, m_posResponses);
    ReadResponseRefs(odx, m_negResponses);
    uint8_t isMultiple = 0;
    odx.Read(isMultiple);
    m_isMultiple = isMultiple != 0;
    CZovODXDiagComm::ReadObject(storage);
}

CPtrUse<CZovODXRequest> CZovODXService::GetRequest() { return m_request; }

uint32_t CZovODXService::GetPosResponseCount() { return uint32_t(m_posResponses.size()); }

CPtrUse<CZovODXPosResponse> CZovODXService::GetPosResponseByIndex(uint32_t index) {
    if (index >= m_posResponses.size()) return {};
    return m_posResponses[index].target;
}

// With 2 own responses and 3 reported by the layer the count is 5; without a layer it is 2.
uint32_t CZovODXService::GetNegResponseCount() {
    const uint32_t own = uint32_t(m_negResponses.size());
    CPtrUse<CZovODXDiagLayer> layer = GetDiagLayer();
    return layer ? own + uint32_t(layer->GetGlobalNegResponseCount()) : own;
}

// Own responses come first: with 2 of them, index 3 asks the layer for its index 1.
CPtrUse<CZovODXResponse> CZovODXService::GetNegResponseByIndex(uint32_t index) {
    const uint32_t own = uint32_t(m_negResponses.size());
    if (index < own) return m_negResponses[index].target;
    CPtrUse<CZovODXDiagLayer> layer = GetDiagLayer();
    // index - own cannot wrap here; the layer answers empty past its count.
    if (!layer) return {};
    return layer->GetGlobalNegResponseByIndex(index - own);
}

void CZovODXService::PostProcess(const CZovODXElementTable& elements, uint32_t& failure) {
    CZovODXDiagComm::PostProcess(elements, failure);
    m_request = ResolveNumericRef<CZovODXRequest>(elements, m_requestId, this);
    ResolveResponseRefs<CZovODXPosResponse>(elements, m_posResponses, this);
    ResolveResponseRefs<CZovODXNegResponse>(elements, m_negResponses, this);
}

// Sets both ids to the same text; they differ in a copy made under a new id.
void CZovODXService::setID(const CZovODXText& id) {
    m_serviceId = id;
    CZovODXElementId::setID(id);
}

void CZovODXService::setRequestRef(uint32_t numericId) {
    m_requestId = numericId;
    m_request = {};
}

void CZovODXService::setPosResponseRefs(const IdList& numericIds) { SetRefs(m_posResponses, numericIds); }
void CZovODXService::setNegResponseRefs(const IdList& numericIds) { SetRefs(m_negResponses, numericIds); }
