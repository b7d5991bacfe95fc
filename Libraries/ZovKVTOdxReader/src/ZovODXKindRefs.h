#pragma once
// Streaming of owned model objects that a class knows by name only (ZovODXKind), whose class lives
// in another part of the model. Each class binds its kind when it registers with the resolver;
// until then no object of it can exist, so an unbound kind is simply never met.

#include "ZovKVTOdxReader/ZovODXClassIds.h"
#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXKind.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Storage/ArchiveException.h"

#include <cstdint>

namespace ZovODXKindRefs {

template <class T>
Zov::Storage::IStorable* AsStorable(T* object) {
    return object && ZovODXKind<T>::IsBound() ? ZovODXKind<T>::toStorable(object) : nullptr;
}

// Class id and levels, or the class id 0 for an empty owner.
template <class T>
void WriteOwned(CZovODXStorage2& odx, const Zov::Pointer::CPtrOwn<T>& object) {
    odx.Write(static_cast<const Zov::Storage::IStorable*>(AsStorable(object.Get())));
}

// The object of a class id just read (not 0), created into the empty `slot`. A class the resolver
// does not make or one of another kind is corrupt data: its bytes cannot be skipped.
template <class T>
void ReadOwnedObject(CZovODXStorage2& odx, uint32_t classId, Zov::Pointer::CPtrOwn<T>& slot) {
    Zov::Storage::IStorableResolver* resolver = odx.GetResolver();
    Zov::Storage::IStorable* created = resolver ? resolver->Create(classId) : nullptr;
    if (!created)
        throw Zov::Storage::CArchiveException(Zov::Storage::CArchiveException::endOfFile,
                                              "class id unknown to the resolver");
    Zov::Pointer::CPtrOwn<Zov::Storage::IStorable> owner(created);
    T* object = ZovODXKind<T>::IsBound() ? ZovODXKind<T>::fromStorable(created) : nullptr;
    if (!object)
        throw Zov::Storage::CArchiveException(Zov::Storage::CArchiveException::endOfFile,
                                              "stored class does not fit its slot");
    slot = Zov::Pointer::CPtrOwn<T>(owner, object);
    created->ReadObject(odx);
    // Kept alive until the loader has post-processed it.
    if (auto* base = dynamic_cast<CZovODXBase*>(created))
        odx.GetReadObjects().AddTail(Zov::Pointer::CPtrOwn<CZovODXBase>(owner, base));
}

// An owned object: a new one replaces what the slot held; class id 0 empties it.
template <class T>
void ReadOwned(CZovODXStorage2& odx, Zov::Pointer::CPtrOwn<T>& slot) {
    uint32_t classId = 0;
    odx.Read(classId);
    slot.Reset();
    if (classId != ZovODXClassId::NULL_CLASS_ID) ReadOwnedObject(odx, classId, slot);
}

}  // namespace ZovODXKindRefs
