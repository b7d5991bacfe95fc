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
constexpr std::array<ZovODXResolverRow, kClassCount> ZovODXResolverRowsById() {
    std::array<ZovODXResolverRow, kClassCount> rows{};
    for (size_t i = 0; i < kClassCount; ++i) rows[i] = {ZovODXClassId::kTable[i].id, int(i)};
    std::sort(rows.begin(), rows.end(), [](const ZovODXResolverRow& a, const ZovODXResolverRow& b) { return a.id < b.id; });
    return rows;
}
constexpr std::array<ZovODXResolverRow, kClassCount> kResolverRowsById = ZovODXResolverRowsById();
static_assert(std::all_of(kResolverRowsById.begin(), kResolverRowsById.end(),
                          [](const ZovODXResolverRow& r) { return ZovODXClassId::IndexOf(r.id) == r.row; }),
              "every class id has exactly its own row");

// In front of the search, a direct-mapped table by a hash of the id: the row of the one class that
// hashes there, kResolverNoRow when none does, kResolverSharedBucket when several do.
constexpr int kResolverNoRow = -1;
constexpr int kResolverSharedBucket = -2;
constexpr unsigned kResolverBucketBits = 9;
constexpr size_t ResolverBucketOf(uint32_t classId) { return size_t((classId * 0x9E3779B1u) >> (32 - kResolverBucketBits)); }
constexpr std::array<int16_t, size_t(1) << kResolverBucketBits> ResolverBuckets() {
    std::array<int16_t, size_t(1) << kResolverBucketBits> buckets{};
    for (int16_t& bucket : buckets) bucket = kResolverNoRow;
    for (size_t i = 0; i < kClassCount; ++i) {
        int16_t& bucket = buckets[ResolverBucketOf(ZovODXClassId::kTable[i].id)];
        bucket = bucket == kResolverNoRow ? int16_t(i) : int16_t(kResolverSharedBucket);
    }
    return buckets;
}
constexpr std::array<int16_t, size_t(1) << kResolverBucketBits> kResolverBuckets = ResolverBuckets();

constexpr int SlotOf(uint32_t classId) {
    const int bucket = kResolverBuckets[ResolverBucketOf(classId)];
    if (bucket == kResolverNoRow) return -1;
    if (bucket >= 0) return ZovODXClassId::kTable[bucket].id == classId ? bucket : -1;
    const auto at = std::lower_bound(kResolverRowsById.begin(), kResolverRowsById.end(), classId,
                                     [](const ZovODXResolverRow& r, uint32_t id) { return r.id < id; });
    return at != kResolverRowsById.end() && at->id == classId ? at->row : -1;
}
constexpr bool ZovODXResolverFindsEveryRow() {
    for (size_t i = 0; i < kClassCount; ++i)
        if (SlotOf(ZovODXClassId::kTable[i].id) != int(i)) return false;
    return SlotOf(0) == -1;
}
static_assert(ZovODXResolverFindsEveryRow(), "every class id leads to its own row, and the null id to none");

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
