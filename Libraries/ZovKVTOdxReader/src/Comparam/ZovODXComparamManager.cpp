/*
 * Makes sure that equal comparam settings are represented by one object. Comparams are indexed by
 * id and text, and the parameter made from a comparam is indexed by the comparam's address.
 * AddComparamSpec enters a spec's own comparams first; GetComparam then answers from the index or
 * makes a copy with the wanted text, and GetValue supplies the parameter for either kind. The
 * lists own the objects made here, while the indexes hold plain pointers.
 */
#include "ZovKVTOdxReader/ZovODXComparamManager.h"

#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXComparamToValue.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include "Zov/Platform/Text.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXComparamManager)

namespace {

template <class T>
void WriteComparamList(CZovODXStorage2& odx, const Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<T>>& list) {
    // The count goes first, then the entries in list order; ReadOwnedList relies on this layout.
    odx.WriteCount(list.GetCount());
    for (const auto& entry : list) odx.WriteOwned(entry);
}

// Every entry is appended, empty ones included.
template <class T>
void ReadOwnedList(CZovODXStorage2& odx, Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<T>>& list) {
    const uint32_t count = odx.ReadCount(4);
    list.RemoveAll();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t classId = 0;
        odx.Read(classId);
        Zov::Pointer::CPtrOwn<T> object;
        // A null class id has no object data after it, so nothing more is read and the entry stays
        // empty.
        if (classId != ZovODXClassId::NULL_CLASS_ID) odx.ReadOwnedObject(classId, object);
        list.AddTail(object);
    }
}

}  // namespace

CZovODXComparamManager::CZovODXComparamManager() : m_comparamIndex(INDEX_BUCKETS) {}

CZovODXComparamManager::~CZovODXComparamManager() = default;

void CZovODXComparamManager::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // Comparams come before values, and ReadObject must take the two lists in the same order.
    WriteComparamList(odx, m_comparams);
    WriteComparamList(odx, m_values);
    CZovODXBase::WriteObject(storage);
}

void CZovODXComparamManager::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    ReadOwnedList(odx, m_comparams);
    ReadOwnedList(odx, m_values);
    CZovODXBase::ReadObject(storage);
}

uint32_t CZovODXComparamManager::BucketOf(const std::u16string& id, const std::u16string& value) {
    // Equal hashes cancel out, so an id that equals its value lands in bucket 0. Such collisions
    // cost time but not correctness, because FindComparam compares both texts in full.
    return (Zov::Platform::HashWide(id) ^ Zov::Platform::HashWide(value)) % INDEX_BUCKETS;
}

CZovODXComparam* CZovODXComparamManager::FindComparam(const std::u16string& id, const std::u16string& value) const {
    for (const IndexEntry& entry : m_comparamIndex[BucketOf(id, value)])
        if (entry.id == id && entry.value == value) return entry.comparam;
    return nullptr;
}

// Enters the spec's comparams without taking ownership, so the spec must outlive the use of the
// index. The result counts new id and text pairs: if a second spec repeats a pair, it adds 0 for
// it and the first comparam stays registered.
int CZovODXComparamManager::AddComparamSpec(Zov::Pointer::CPtrUse<CZovODXComparamSpec> spec,
                                            CZovHandlerIdRef& handler) {
    if (!spec) return 0;
    int added = 0;
    for (uint32_t i = 0; i < spec->GetComparamCount(); ++i) {
        CZovODXComparam* comparam = spec->GetComparamByIndex(i).Get();
        if (!comparam) continue;
        const Zov::Pointer::CPtrUse<CZovODXValueString> value = comparam->GetValue();
        // A comparam without a value is keyed like one with an empty text, matching how
        // GetComparam treats a null value.
        const std::u16string& text = value ? value->GetValue() : m_emptyText;
        CZovODXComparam* registered = FindComparam(comparam->GetID(), text);
        if (!registered) {
            m_comparamIndex[BucketOf(comparam->GetID(), text)].push_back({comparam->GetID(), text, comparam});
            ++added;
            registered = comparam;
        }
        GetValue(registered, handler);
    }
    return added;
}

Zov::Pointer::CPtrUse<CZovODXComparam> CZovODXComparamManager::GetComparam(const std::u16string& id,
                                                                         const std::u16string* value,
                                                                         Zov::Pointer::CPtrUse<CZovODXComparam> comparam,
                                                                         CZovHandlerIdRef& handler) {
    const std::u16string& text = value ? *value : m_emptyText;
    // If a spec registered X with "10", asking for X with "10" returns the spec's own object. The
    // first request for "20" makes a copy, and later requests for "20" return that copy.
    if (CZovODXComparam* found = FindComparam(id, text)) return found;
    if (!comparam) return {};
    // A number is drawn from the handler just when a copy is really made; a hit in the index uses
    // none up.
    Zov::Pointer::CPtrOwn<CZovODXComparam> copy(new CZovODXComparam(*comparam, handler.NextNumericId()));
    m_comparams.AddTail(copy);
    // The copy's value is its own; the source's shared value stays as it is.
    auto* own = new CZovODXValueString();
    own->SetValue(text);
    // Must replace the value pointer: the copy constructor left it pointing at the source's
    // object.
    copy->SetValue(own);
    m_comparamIndex[BucketOf(id, text)].push_back({id, text, copy.Get()});
    return copy;
}

Zov::Pointer::CPtrUse<CZovODXComparamToValue> CZovODXComparamManager::GetValue(
    Zov::Pointer::CPtrUse<CZovODXComparam> comparam, CZovHandlerIdRef& handler) {
    if (!comparam) return {};
    // The key is the comparam's address, so asking again for the same comparam yields the same
    // parameter object. CZovODXComparamCollection::HoldsSameParams depends on this when it
    // compares by address.
    if (CZovODXComparamToValue* const* found = m_valueIndex.Find(static_cast<const CZovODXComparam*>(comparam.Get())))
        return *found;
    Zov::Pointer::CPtrOwn<CZovODXComparamToValue> value(new CZovODXComparamToValue(comparam, handler));
    m_values.AddTail(value);
    m_valueIndex.SetAt(comparam.Get(), value.Get());
    return value;
}
