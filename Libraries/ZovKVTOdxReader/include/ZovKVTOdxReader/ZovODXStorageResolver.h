#pragma once
// Creates an empty model object from a class id when the object stream reads one. Each concrete
// model class registers itself in its own source file:
//
//     ZOV_ODX_REGISTER_STORABLE(CZovODXDtc);
//
// Only classes that the class-id table marks as created by the resolver can register (checked at
// compile time); any other id, 0 and the ids of abstract classes give null.

#include "ZovKVTOdxReader/ZovODXClassIds.h"
#include "ZovKVTOdxReader/ZovODXKind.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Storage/IStorable.h"

#include <cstdint>

class CZovODXStorageResolver : public Zov::Storage::IStorableResolver {
public:
    using Factory = Zov::Storage::IStorable* (*)();
    // The same object owned together with its count in one allocation.
    using OwnedFactory = Zov::Pointer::CPtrOwn<Zov::Storage::IStorable> (*)();

    CZovODXStorageResolver();
    ~CZovODXStorageResolver() override;

    // A new default-constructed object of the class, as its storable part; null for an unknown id.
    Zov::Storage::IStorable* Create(uint32_t classId) override;

    // As Create, owned (an empty owner for an unknown id). Readers that keep what they read in
    // owners take this form: one allocation per object instead of two.
    static Zov::Pointer::CPtrOwn<Zov::Storage::IStorable> CreateOwned(uint32_t classId);

    // Whether a class has registered.
    static bool IsKnown(uint32_t classId);

    template <class T>
    static bool Register() {
        static_assert(ZovODXClassId::IsCreatedByResolver(T::CLASS_ID),
                      "only classes that the class-id table marks as created can register");
        // Code that holds T by name only (the diag layer's lists) converts it through its kind.
        ZovODXKind<T>::Bind();
        return RegisterFactory(
            T::CLASS_ID, []() -> Zov::Storage::IStorable* { return new T(); },
            []() -> Zov::Pointer::CPtrOwn<Zov::Storage::IStorable> { return Zov::Pointer::MakeOwnAs<Zov::Storage::IStorable, T>(); });
    }

private:
    static bool RegisterFactory(uint32_t classId, Factory factory, OwnedFactory ownedFactory);
};

#define ZOV_ODX_REGISTER_STORABLE_CAT2(a, b) a##b
#define ZOV_ODX_REGISTER_STORABLE_CAT(a, b) ZOV_ODX_REGISTER_STORABLE_CAT2(a, b)
// __COUNTER__, not __LINE__: sources compiled together in one unity batch register on equal lines.
#define ZOV_ODX_REGISTER_STORABLE(T)                                                                        \
    namespace {                                                                                          \
    [[maybe_unused]] const bool ZOV_ODX_REGISTER_STORABLE_CAT(zovOdxRegistered_, __COUNTER__) =          \
        CZovODXStorageResolver::Register<T>();                                                           \
    }
