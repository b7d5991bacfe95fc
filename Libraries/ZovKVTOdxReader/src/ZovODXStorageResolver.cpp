#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include <algorithm>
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

// The table's rows ordered by class id, so that every object a stream creates finds its row in a
// few steps instead of a scan of the whole table.
struct ZovODXResolverRow {
    uint32_t id;
    int row;
};
constexpr std::array<ZovODXResolverRow, kClassCount> RowsById() {
    std::array<ZovODXResolverRow, kClassCount> rows{};
    for (size_t i = 0; i < kClassCount; ++i) rows[i] = {ZovODXClassId::kTable[i].id, int(i)};
    std::sort(rows.begin(), rows.end(), [](const ZovODXResolverRow& a, const ZovODXResolverRow& b) { return a.id < b.id; });
    return rows;
}
constexpr std::array<ZovODXResolverRow, kClassCount> kResolverRowsById = RowsById();
static_assert(std::all_of(kResolverRowsById.begin(), kResolverRowsById.end(),
                          [](const ZovODXResolverRow& r) { return ZovODXClassId::IndexOf(r.id) == r.row; }),
              "every class id has exactly its own row");

int SlotOf(uint32_t classId) {
    const auto at = std::lower_bound(kResolverRowsById.begin(), kResolverRowsById.end(), classId,
                                     [](const ZovODXResolverRow& r, uint32_t id) { return r.id < id; });
    return at != kResolverRowsById.end() && at->id == classId ? at->row : -1;
}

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
