#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include <array>
#include <cstddef>
#include <stdexcept>

namespace {

using ZovODXClassId::kClassCount;

// One factory slot per row of the class-id table. Registration runs while the library loads
// (before any reader can ask), so the table is only read afterwards.
struct ZovODXResolverFactories {
    CZovODXStorageResolver::Factory plain = nullptr;
    CZovODXStorageResolver::OwnedFactory owned = nullptr;
};

std::array<ZovODXResolverFactories, kClassCount>& Factories() {
    static std::array<ZovODXResolverFactories, kClassCount> factories{};
    return factories;
}

int SlotOf(uint32_t classId) { return ZovODXClassId::IndexOf(classId); }

}  // namespace

CZovODXStorageResolver::CZovODXStorageResolver() = default;
CZovODXStorageResolver::~CZovODXStorageResolver() = default;

bool CZovODXStorageResolver::RegisterFactory(uint32_t classId, Factory factory, OwnedFactory ownedFactory) {
    const int slot = SlotOf(classId);
    if (slot < 0 || !ZovODXClassId::kTable[slot].created) throw std::logic_error("class id not in the resolver's table");
    Factories()[size_t(slot)] = ZovODXResolverFactories{factory, ownedFactory};
    return true;
}

bool CZovODXStorageResolver::IsKnown(uint32_t classId) {
    const int slot = SlotOf(classId);
    return slot >= 0 && Factories()[size_t(slot)].plain != nullptr;
}

Zov::Storage::IStorable* CZovODXStorageResolver::Create(uint32_t classId) {
    const int slot = SlotOf(classId);
    if (slot < 0) return nullptr;
    const Factory factory = Factories()[size_t(slot)].plain;
    return factory ? factory() : nullptr;
}

Zov::Pointer::CPtrOwn<Zov::Storage::IStorable> CZovODXStorageResolver::CreateOwned(uint32_t classId) {
    const int slot = SlotOf(classId);
    if (slot < 0) return {};
    const OwnedFactory factory = Factories()[size_t(slot)].owned;
    return factory ? factory() : Zov::Pointer::CPtrOwn<Zov::Storage::IStorable>();
}
