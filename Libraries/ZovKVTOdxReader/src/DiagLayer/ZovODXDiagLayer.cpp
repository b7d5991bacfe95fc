/*
 * Saves a diagnostic layer to a binary stream, reads it back and answers lookups on it by index
 * and by short name. WriteObject and ReadObject go through the same fields in the same order, with
 * a completeness byte that decides whether the second half follows. Reading leaves references and
 * short-name tables as plain numeric ids, because their targets may not be loaded yet. PostProcess
 * must therefore run after ReadObject, once the element table is filled, to turn those ids into
 * pointers. The setters fill the same working lists directly, without a stream.
 */
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"

#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXKind.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include "ZovODXKindRefs.h"
#include "ZovODXOwnedLists.h"

#include "Zov/Storage/ArchiveException.h"

#include <string_view>
#include <vector>

namespace {

using Zov::Pointer::CPtrOwn;
using Zov::Pointer::CPtrUse;
using Zov::Storage::IStorable;

// The abstract DOP base registers with no resolver, so it binds its kind here.
[[maybe_unused]] const bool kDopKindBound = (ZovODXKind<CZovODXDopBase>::Bind(), true);
// The constant exists for its initialiser: the comma expression runs Bind() during static
// initialisation and then yields true.
[[maybe_unused]] const bool kUnitGroupKindBound = (ZovODXKind<CZovODXUnitGroup>::Bind(), true);

// Common exit for stream data that does not fit. Because it never returns, the callers can go on
// using a pointer after their null check without an else branch.
[[noreturn]] void Corrupt(const char* what) {
    throw Zov::Storage::CArchiveException(Zov::Storage::CArchiveException::endOfFile, what);
}

using ZovODXKindRefs::AsElement;
using ZovODXKindRefs::AsStorable;
using ZovODXKindRefs::FromElement;

// Owned list written through the write marks: an element they do not admit is the class id 0.
template <class T>
void WriteOwnedList(CZovODXStorage2& odx, const CZovODXDiagLayer::OwnedArray<T>& list, bool filtered) {
    // The full count is written even when entries are filtered out, so positions survive. With
    // three entries of which the second is not admitted, the stream holds 3, the first object,
    // class id 0 and the third object.
    odx.WriteCount(list.GetCount());
    for (const auto& entry : list) {
        IStorable* storable = AsStorable(entry.Get());
        if (!storable || (filtered && !odx.IsAdmitted(storable))) odx.Write(ZovODXClassId::NULL_CLASS_ID);
        else odx.Write(static_cast<const IStorable*>(storable));
    }
}

// The object of a class id just read (not 0) into `slot`: a new one of kind T when the slot is
// empty, else the one already there. A class the resolver does not make, one of another kind, or
// one other than the object in the slot is corrupt data: nothing of it could be read, and reading
// on would be out of step.
template <class T>
void ReadKindObject(CZovODXStorage2& odx, uint32_t classId, CPtrOwn<T>& slot) {
    // The slot is already filled when the same layer is read a second time; the stored data is
    // then read into the existing object, so pointers to it stay valid.
    if (!slot) {
        // The new object is held by this owner while its kind is checked, and passes to the slot
        // only once it has proved to fit.
        CPtrOwn<IStorable> owner = odx.CreateOwned(classId);
        IStorable* created = owner.Get();
        if (!created) Corrupt("class id unknown to the resolver");
        // A kind that was never bound has no conversion, so it ends in the same error as an object
        // of the wrong kind.
        T* object = ZovODXKind<T>::IsBound() ? ZovODXKind<T>::fromStorable(created) : nullptr;
        if (!object) Corrupt("stored class does not fit its list");
        slot.AdoptFrom(owner, object);
    } else if (AsStorable(slot.Get())->GetClassId() != classId) {
        Corrupt("stored class does not match the object in its slot");
    }
    // The caller has already consumed the class id, so the stream stands at the object's own data
    // here.
    AsStorable(slot.Get())->ReadObject(odx);
    // Kept alive until the loader has post-processed it.
    if (CZovODXBase* base = ZovODXKind<T>::toBase(slot.Get())) odx.GetReadObjects().Emplace(slot, base);
}

// Load slots keep every stored position; the working list receives the filled ones in order.
template <class T>
void ReadListPair(CZovODXStorage2& odx, CZovODXDiagLayer::OwnedArray<T>& slots,
                  CZovODXDiagLayer::OwnedArray<T>& working) {
    // The slots are not cleared first, which lets several reads complete one list. If the first
    // read stores A, 0, C and the second 0, B, 0, the slots end up as A, B, C, and so does the
    // working list.
    const uint32_t count = odx.ReadCount(4);
    const int32_t n = int32_t(count);
    if (n != 0 && n != slots.GetSegmentSize()) slots.SetSegmentSize(odx.BulkSegmentSize(count));
    for (int32_t i = 0; i < n; ++i) {
        // Grows the list only for positions that no earlier read has created.
        if (i >= slots.GetCount()) slots.AddDefault();
        uint32_t classId = 0;
        odx.Read(classId);
        // Class id 0 has no data behind it and leaves the slot alone, including an object that an
        // earlier read put there.
        if (classId != ZovODXClassId::NULL_CLASS_ID) ReadKindObject(odx, classId, slots.GetAt(i));
    }
    // The working list is rebuilt on each read from the first n slots, so anything a setter placed
    // in it before is dropped.
    working.RemoveAll();
    if (n != 0 && n != working.GetSegmentSize()) working.SetSegmentSize(odx.BulkSegmentSize(count));
    for (int32_t i = 0; i < n; ++i)
        if (slots.GetAt(i)) working.Add(slots.GetAt(i));
}

// Every entry, empty ones (class id 0) included.
template <class T>
void ReadListSingle(CZovODXStorage2& odx, CZovODXDiagLayer::OwnedArray<T>& list) {
    // Unlike ReadListPair, this keeps nothing from an earlier read: the list is emptied and each
    // object is created anew.
    const uint32_t count = odx.ReadCount(4);
    list.RemoveAll();
    if (count != 0) list.SetSegmentSize(odx.BulkSegmentSize(count));
    // One empty owner for every entry: each swap into the list hands it the new entry's empty
    // owner back.
    CPtrOwn<T> object;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t classId = 0;
        odx.Read(classId);
        // The owner is empty at this point on every pass, so ReadKindObject takes its creating
        // branch and never compares against an older object.
        if (classId != ZovODXClassId::NULL_CLASS_ID) ReadKindObject(odx, classId, object);
        list.AddDefault().Swap(object);
    }
}

// A short-name table: the admitted targets' numeric ids in the table's iteration order.
template <class Table>
void WriteShortNameTable(CZovODXStorage2& odx, const Table& table) {
    // The ids are gathered before anything is written because the count comes first in the stream
    // and must cover only the admitted entries, not the whole table.
    std::vector<uint32_t> ids;
    for (const auto& node : table) {
        IStorable* storable = AsStorable(node.value);
        if (storable && odx.IsAdmitted(storable)) ids.push_back(AsElement(node.value)->getNumericId());
    }
    odx.WriteCount(int32_t(ids.size()));
    for (uint32_t id : ids) odx.Write(id);
}

// Writes a reference list as numeric ids. The two arrays run in parallel, with targets[i]
// belonging to ids[i].
template <class T, class Refs>
void WriteRefs(CZovODXStorage2& odx, const Refs& refs) {
    odx.WriteCount(refs.ids.GetCount());
    for (int32_t i = 0; i < refs.ids.GetCount(); ++i) {
        // A resolved target supplies its current numeric id; an unresolved one falls back to the
        // id that was stored, so a reference is not lost by saving before PostProcess.
        CZovODXElementId* target = AsElement<T>(refs.targets.GetAt(i).Get());
        odx.Write(uint32_t(target ? target->getNumericId() : refs.ids.GetAt(i)));
    }
}

// Reads the ids and adds one empty target for each, since ResolveRefs later sets targets by index
// and needs those positions to exist.
template <class T, class Refs>
void ReadRefs(CZovODXStorage2& odx, Refs& refs) {
    odx.ReadIdArray(refs.ids);
    refs.targets.RemoveAll();
    if (refs.ids.GetCount() != 0) refs.targets.SetSegmentSize(refs.ids.GetCount());
    for (int32_t i = 0; i < refs.ids.GetCount(); ++i) refs.targets.Add(CPtrUse<T>());
}

// The reference rule of the model, for a class known here by name only.
template <class T>
CPtrUse<T> ResolveKindRef(const CZovODXElementTable& elements, uint32_t numericId, const CZovODXElementId& referrer) {
    // Id 0 means no reference and gives an empty pointer. Any other id must be in the table and
    // name an element of kind T; the two ways of failing throw different exceptions.
    if (numericId == 0) return {};
    if (CZovODXElementId* const* found = elements.Find(numericId)) {
        T* target = FromElement<T>(*found);
        if (!target) throw CZovODXObjectNotFoundException(numericId);
        return CPtrUse<T>(target);
    }
    // The exception names the referring element as well as the missing id, so the source of the
    // broken reference can be found.
    throw CZovODXElementIdNotFoundException(referrer.GetID(), referrer.GetName(), numericId);
}

// Resolves the references in order. An exception leaves the targets before the failing one
// resolved and the later ones as they were.
template <class T, class Refs>
void ResolveRefs(const CZovODXElementTable& elements, Refs& refs, const CZovODXElementId& referrer) {
    for (int32_t i = 0; i < refs.ids.GetCount(); ++i)
        refs.targets.SetAt(i, ResolveKindRef<T>(elements, refs.ids.GetAt(i), referrer));
}

// An element of kind T under the id, or null (short-name ids that do not fit are skipped).
template <class T>
T* FindKind(const CZovODXElementTable& elements, uint32_t numericId) {
    CZovODXElementId* const* found = elements.Find(numericId);
    return found ? FromElement<T>(*found) : nullptr;
}

// Elements that share a short name overwrite one another, so the one inserted last is found by
// later lookups.
template <class Table, class T>
void InsertOrReplaceIn(Table& table, T* element) {
    CZovODXElementId* identity = AsElement(element);
    if (!identity) return;
    // The key refers to the name of the element it maps to, so it follows the new one.
    table.SetKeyAndValue(identity->GetShortName(), element);
}

// The order of the ids matters when short names repeat: the later id wins. Entries already in the
// table stay unless a new element has their name.
template <class T>
void FillTable(const CZovODXElementTable& elements, const std::vector<uint32_t>& ids,
               Zov::Collection::CMapSnChild<T>& table) {
    for (uint32_t id : ids)
        if (T* element = FindKind<T>(elements, id)) InsertOrReplaceIn(table, element);
}

// An index past the end gives an empty pointer, and so does a valid index whose reference is still
// unresolved or has id 0. Callers must check the result even when they loop up to the count.
template <class T>
CPtrUse<T> RefAt(const Zov::Collection::CArray<CPtrUse<T>>& refs, uint32_t index) {
    if (index >= uint32_t(refs.GetCount())) return {};
    return refs.GetAt(int32_t(index));
}

}  // namespace

CZovODXDiagLayer::CZovODXDiagLayer() = default;

// Drops the ids of a load that never reached PostProcess before the other members are destroyed.
CZovODXDiagLayer::~CZovODXDiagLayer() { m_pending.reset(); }

// Any change to the order or the set of fields here must be matched in ReadObject. STREAM_VERSION
// has to stay above 2, because tables are always written and service refs never are, while
// ReadObject expects tables only above version 2 and service refs only below it.
void CZovODXDiagLayer::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.WriteVersion(STREAM_VERSION);
    WriteOwnedList(odx, m_services, true);
    WriteOwnedList(odx, m_requests, true);
    WriteOwnedList(odx, m_posResponses, true);
    WriteOwnedList(odx, m_negResponses, true);
    WriteOwnedList(odx, m_globalNegResponses, true);
    WriteOwnedList(odx, m_dops, true);
    WriteOwnedList(odx, m_tables, true);
    odx.WriteOwned(m_unitSpec);
    WriteShortNameTable(odx, m_dopTable);
    WriteShortNameTable(odx, m_serviceTable);
    // Without marks the layer counts as complete and everything is written.
    const uint8_t complete = odx.HasMarks() ? odx.GetMark(this) : 1;
    odx.Write(complete);
    if (complete == 1) {
        // The second half is not filtered by admission: only an entry without a storable object
        // becomes class id 0.
        WriteOwnedList(odx, m_comparamRefs, false);
        WriteOwnedList(odx, m_importRefs, false);
        WriteOwnedList(odx, m_parentRefs, false);
        WriteRefs<CZovODXGlobalNegResponse>(odx, m_visibleGlobalNegResponses);
        WriteShortNameTable(odx, m_unitGroupTable);
        CZovODXElementId::WriteObject(storage);
        CZovODXAddParaInfoCollectionContainer::WriteObject(storage);
    } else {
        // An incomplete layer still stores its identity, which ReadObject reads right after the
        // completeness byte.
        CZovODXElementId::WriteObject(storage);
    }
}

// Can run more than once on the same layer, each pass adding what its part of the stream holds.
// Without a file the layer stays unchanged.
void CZovODXDiagLayer::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    const uint32_t version = odx.ReadVersion();
    ReadListPair(odx, m_serviceSlots, m_services);
    ReadListPair(odx, m_requestSlots, m_requests);
    ReadListPair(odx, m_posResponseSlots, m_posResponses);
    ReadListPair(odx, m_negResponseSlots, m_negResponses);
    ReadListPair(odx, m_globalNegResponseSlots, m_globalNegResponses);
    ReadListPair(odx, m_dopSlots, m_dops);
    // Version 1 carries service refs but no tables, version 2 has neither, and version 3 has
    // tables but no service refs. Testing the wrong version would put every later read out of
    // step.
    if (version > 2) ReadListPair(odx, m_tableSlots, m_tables);
    odx.ReadOwned(m_unitSpec);
    // Created on first use and kept if the layer is read again before PostProcess consumes it.
    if (!m_pending) m_pending = std::make_unique<PendingShortNames>();
    odx.ReadIdList(m_pending->dops);
    odx.ReadIdList(m_pending->services);
    uint8_t complete = 0;
    odx.Read(complete);
    // Only the identity follows in this case; the reference lists keep what they held before.
    if (complete != 1) {
        CZovODXElementId::ReadObject(storage);
        return;
    }
    // Written in full: the binary loader learns from this list which layers a chapter completes.
    odx.GetRegisteredElements().AddTail(this);
    ReadListSingle(odx, m_comparamRefs);
    ReadListSingle(odx, m_importRefs);
    ReadListSingle(odx, m_parentRefs);
    if (version < 2) ReadRefs<CZovODXService>(odx, m_serviceRefs);
    ReadRefs<CZovODXGlobalNegResponse>(odx, m_visibleGlobalNegResponses);
    odx.ReadIdList(m_pending->unitGroups);
    CZovODXElementId::ReadObject(storage);
    CZovODXAddParaInfoCollectionContainer::ReadObject(storage);
}

uint32_t CZovODXDiagLayer::GetServiceCount() { return ZovODXLists::Count(m_services); }
Zov::Pointer::CPtrUse<CZovODXService> CZovODXDiagLayer::GetServiceByIndex(uint32_t index) {
    return ZovODXLists::At<CZovODXService>(m_services, index);
}
// Looks in the short-name table, not in m_services. After a load the table is filled only by
// PostProcess.
Zov::Pointer::CPtrUse<CZovODXService> CZovODXDiagLayer::GetServiceBySN(const std::u16string& shortName) const {
    return m_serviceTable.Get(shortName);
}
// Counts unresolved references too, so GetServiceRefByIndex can return an empty pointer for an
// index below this count.
uint32_t CZovODXDiagLayer::GetServiceRefCount() { return uint32_t(m_serviceRefs.targets.GetCount()); }
Zov::Pointer::CPtrUse<CZovODXService> CZovODXDiagLayer::GetServiceRefByIndex(uint32_t index) {
    return RefAt(m_serviceRefs.targets, index);
}
Zov::Pointer::CPtrUse<CZovODXDopBase> CZovODXDiagLayer::GetDopBySN(const std::u16string& shortName) const {
    return m_dopTable.Get(shortName);
}
// Returns 1 when the short name is found and 0 otherwise. On a miss the caller's pointer is
// overwritten with an empty one.
int CZovODXDiagLayer::GetDopBySN(const std::u16string& shortName, Zov::Pointer::CPtrUse<CZovODXDopBase>& dop) const {
    dop = m_dopTable.Get(shortName);
    return dop ? 1 : 0;
}
Zov::Pointer::CPtrUse<CZovODXUnitGroup> CZovODXDiagLayer::GetUnitGroupBySN(const std::u16string& shortName) const {
    return m_unitGroupTable.Get(shortName);
}

void CZovODXDiagLayer::Finalize() {
    // The comparam-ref table is left as it is: its entries stay usable while another owner (the
    // load's list of created objects) holds the refs.
    m_comparamRefs.RemoveAll();
}

unsigned long CZovODXDiagLayer::GetImportRefCount() const { return ZovODXLists::Count(m_importRefs); }
Zov::Pointer::CPtrUse<CZovODXImportRef> CZovODXDiagLayer::GetImportRefIdByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXImportRef>(m_importRefs, index);
}
unsigned long CZovODXDiagLayer::GetParentRefCount() const { return ZovODXLists::Count(m_parentRefs); }
Zov::Pointer::CPtrUse<CZovODXParentRef> CZovODXDiagLayer::GetParentRefIdByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXParentRef>(m_parentRefs, index);
}
// Counts the references to visible responses, not the responses this layer owns in
// m_globalNegResponses.
unsigned long CZovODXDiagLayer::GetGlobalNegResponseCount() const {
    return uint32_t(m_visibleGlobalNegResponses.targets.GetCount());
}
Zov::Pointer::CPtrUse<CZovODXGlobalNegResponse> CZovODXDiagLayer::GetGlobalNegResponseByIndex(uint32_t index) const {
    return RefAt(m_visibleGlobalNegResponses.targets, index);
}
unsigned long CZovODXDiagLayer::GetDataObjectPropCount() const { return ZovODXLists::Count(m_dops); }
Zov::Pointer::CPtrUse<CZovODXDopBase> CZovODXDiagLayer::GetDataObjectPropByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXDopBase>(m_dops, index);
}
Zov::Pointer::CPtrUse<CZovODXUnitSpec> CZovODXDiagLayer::GetUnitSpec() const { return m_unitSpec; }

// References are resolved first and may throw; the short-name tables are then left unfilled and
// their pending ids kept.
void CZovODXDiagLayer::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    ResolveRefs<CZovODXService>(elements, m_serviceRefs, *this);
    ResolveRefs<CZovODXGlobalNegResponse>(elements, m_visibleGlobalNegResponses, *this);
    // Nothing is pending for a layer built through the setters or already processed, so its tables
    // stay as they are.
    if (m_pending) {
        FillTable(elements, m_pending->dops, m_dopTable);
        FillTable(elements, m_pending->services, m_serviceTable);
        FillTable(elements, m_pending->unitGroups, m_unitGroupTable);
        m_pending.reset();
    }
    OverwriteDataType(DATATYPE_A_UNICODE2STRING);
}

// These overloads work on the table passed in, which need not be the layer's own.
void CZovODXDiagLayer::InsertOrReplace(DopTable& table, CZovODXDopBase* dop) { InsertOrReplaceIn(table, dop); }
void CZovODXDiagLayer::InsertOrReplace(ServiceTable& table, CZovODXService* service) {
    InsertOrReplaceIn(table, service);
}
void CZovODXDiagLayer::InsertOrReplace(UnitGroupTable& table, CZovODXUnitGroup* unitGroup) {
    InsertOrReplaceIn(table, unitGroup);
}

// Replaces the list only. The short-name table is not updated, so GetDopBySN does not see the new
// entries through this call.
void CZovODXDiagLayer::setDops(const DopList& dops) { ZovODXLists::Replace(m_dops, dops); }
void CZovODXDiagLayer::setComparamRefs(const ComparamRefList& refs) { ZovODXLists::Replace(m_comparamRefs, refs); }
void CZovODXDiagLayer::setUnitSpec(Zov::Pointer::CPtrOwn<CZovODXUnitSpec> unitSpec) { m_unitSpec = unitSpec; }
void CZovODXDiagLayer::setServices(const OwnedList<CZovODXService>& services) {
    ZovODXLists::Replace(m_services, services);
}
// Stores the ids with empty targets; GetServiceRefByIndex gives empty pointers until PostProcess
// has resolved them.
void CZovODXDiagLayer::setServiceRefs(const IdList& numericIds) {
    m_serviceRefs.ids.RemoveAll();
    m_serviceRefs.targets.RemoveAll();
    if (numericIds.GetCount() != 0) {
        m_serviceRefs.ids.SetSegmentSize(numericIds.GetCount());
        m_serviceRefs.targets.SetSegmentSize(numericIds.GetCount());
    }
    for (uint32_t id : numericIds) {
        // Both arrays grow together, because ids and targets are matched by index.
        m_serviceRefs.ids.Add(id);
        m_serviceRefs.targets.Add(CPtrUse<CZovODXService>());
    }
}
void CZovODXDiagLayer::setRequests(const OwnedList<CZovODXRequest>& requests) {
    ZovODXLists::Replace(m_requests, requests);
}
void CZovODXDiagLayer::setPosResponses(const OwnedList<CZovODXPosResponse>& responses) {
    ZovODXLists::Replace(m_posResponses, responses);
}
void CZovODXDiagLayer::setNegResponses(const OwnedList<CZovODXNegResponse>& responses) {
    ZovODXLists::Replace(m_negResponses, responses);
}
// Sets the owned responses. GetGlobalNegResponseByIndex reads the visible references instead and
// is not affected.
void CZovODXDiagLayer::setGlobalNegResponses(const OwnedList<CZovODXGlobalNegResponse>& responses) {
    ZovODXLists::Replace(m_globalNegResponses, responses);
}
void CZovODXDiagLayer::setTables(const OwnedList<CZovODXTable>& tables) { ZovODXLists::Replace(m_tables, tables); }
void CZovODXDiagLayer::setImportRefs(const OwnedList<CZovODXImportRef>& refs) {
    ZovODXLists::Replace(m_importRefs, refs);
}
// CZovODXDiagComm::FindProtocol climbs from layer to layer along these refs in list order, so
// their order decides the order in which protocols are found.
void CZovODXDiagLayer::setParentRefs(const OwnedList<CZovODXParentRef>& refs) {
    ZovODXLists::Replace(m_parentRefs, refs);
}
