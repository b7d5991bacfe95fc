#pragma once
// Streaming and resolving of model objects that a class knows by name only (ZovODXKind): owned
// objects and references whose class lives in another part of the model. Each class binds its
// kind when it registers with the resolver; until then no object of it can exist, so an unbound
// kind is simply never met.

#include "ZovKVTOdxReader/ZovODXClassIds.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXKind.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include "Zov/Collection/Array.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"
#include "Zov/Storage/ArchiveException.h"

#include <cstdint>

namespace ZovODXKindRefs {

template <class T>
Zov::Storage::IStorable* AsStorable(T* object) {
    return object && ZovODXKind<T>::IsBound() ? ZovODXKind<T>::toStorable(object) : nullptr;
}

template <class T>
CZovODXElementId* AsElement(T* object) {
    return object && ZovODXKind<T>::IsBound() ? ZovODXKind<T>::toElement(object) : nullptr;
}

// The element as T, or null when it is of another class.
template <class T>
T* FromElement(CZovODXElementId* element) {
    if (!element || !ZovODXKind<T>::IsBound()) return nullptr;
    return ZovODXKind<T>::fromStorable(static_cast<Zov::Storage::IStorable*>(element));
}

// The same object as another class known by name (null when it is not one, or either kind is
// unbound).
template <class To, class From>
To* KindCast(From* object) {
    Zov::Storage::IStorable* storable = AsStorable(object);
    return storable && ZovODXKind<To>::IsBound() ? ZovODXKind<To>::fromStorable(storable) : nullptr;
}

// The numeric id that a reference to the object stores; 0 for none.
template <class T>
uint32_t NumericIdOf(T* object) {
    const CZovODXElementId* element = AsElement(object);
    return element ? element->getNumericId() : 0;
}

// The reference rule of the model (id 0: empty; another class: CZovODXObjectNotFoundException;
// missing: CZovODXElementIdNotFoundException naming the referrer).
template <class T>
Zov::Pointer::CPtrUse<T> Resolve(const CZovODXElementTable& elements, uint32_t numericId,
                                 const CZovODXElementId& referrer) {
    if (numericId == 0) return {};
    if (CZovODXElementId* const* found = elements.Find(numericId)) {
        T* target = FromElement<T>(*found);
        if (!target) throw CZovODXObjectNotFoundException(numericId);
        return Zov::Pointer::CPtrUse<T>(target);
    }
    throw CZovODXElementIdNotFoundException(referrer.GetID(), referrer.GetName(), numericId);
}

// An element of kind T under the id, or null (lookups that skip what does not fit).
template <class T>
T* Find(const CZovODXElementTable& elements, uint32_t numericId) {
    CZovODXElementId* const* found = elements.Find(numericId);
    return found ? FromElement<T>(*found) : nullptr;
}

// Class id and levels, or the class id 0 for an empty owner.
template <class T>
void WriteOwned(CZovODXStorage2& odx, const Zov::Pointer::CPtrOwn<T>& object) {
    odx.Write(static_cast<const Zov::Storage::IStorable*>(AsStorable(object.Get())));
}

// The object of a class id just read (not 0), as the storage reads every owned object: an empty
// `slot` receives a new object, one that an earlier chapter read reads itself again in place. A
// class the resolver does not make, one of another kind, or one that differs from the object in
// the slot is corrupt data: its bytes cannot be skipped.
template <class T>
void ReadOwnedObject(CZovODXStorage2& odx, uint32_t classId, Zov::Pointer::CPtrOwn<T>& slot) {
    Zov::Storage::IStorable* object = AsStorable(slot.Get());
    if (!object) {
        Zov::Pointer::CPtrOwn<Zov::Storage::IStorable> owner = odx.CreateOwned(classId);
        Zov::Storage::IStorable* created = owner.Get();
        if (!created)
            throw Zov::Storage::CArchiveException(Zov::Storage::CArchiveException::endOfFile,
                                                  "class id unknown to the resolver");
        T* typed = ZovODXKind<T>::IsBound() ? ZovODXKind<T>::fromStorable(created) : nullptr;
        if (!typed)
            throw Zov::Storage::CArchiveException(Zov::Storage::CArchiveException::endOfFile,
                                                  "stored class does not fit its slot");
        slot.AdoptFrom(owner, typed);
        object = created;
    } else if (object->GetClassId() != classId) {
        throw Zov::Storage::CArchiveException(Zov::Storage::CArchiveException::endOfFile,
                                              "stored class does not match the object in its slot");
    }
    object->ReadObject(odx);
    // Kept alive until the loader has post-processed it.
    if (auto* base = dynamic_cast<CZovODXBase*>(object))
        odx.GetReadObjects().Emplace(slot, base);
}

// An owned object: class id 0 reads nothing and leaves the slot as it was.
template <class T>
void ReadOwned(CZovODXStorage2& odx, Zov::Pointer::CPtrOwn<T>& slot) {
    uint32_t classId = 0;
    odx.Read(classId);
    if (classId != ZovODXClassId::NULL_CLASS_ID) ReadOwnedObject(odx, classId, slot);
}

// Owned array written whole: count, then each element's class id and levels (0 when empty).
template <class T>
void WriteOwnedArray(CZovODXStorage2& odx, const Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& objects) {
    odx.WriteCount(objects.GetCount());
    for (const auto& object : objects) WriteOwned(odx, object);
}

// Single form: the array is emptied and receives every entry, empty ones included.
template <class T>
void ReadOwnedArraySingle(CZovODXStorage2& odx, Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& objects) {
    const uint32_t count = odx.ReadCount(4);
    objects.RemoveAll();
    if (count != 0) objects.SetSegmentSize(odx.BulkSegmentSize(count));
    for (uint32_t i = 0; i < count; ++i) {
        Zov::Pointer::CPtrOwn<T> object;
        ReadOwned(odx, object);
        objects.Add(object);
    }
}

}  // namespace ZovODXKindRefs
