#pragma once
// The children of a structured node or a field: key -> owned child, in the framework's
// string-map order (which decides indexes, copies, registering and the stored order).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <Zov/Platform/Archive.h>
#include <Zov/Platform/ArchiveHashMap.h>
#include <ZovKVTConfig/ConfigIdMaps.h>

template <class Child>
class ConfigChildMap {
public:
    using Map = Zov::Platform::WideStringMap<std::unique_ptr<Child>>;

    // A key that holds another child loses it (deleted) and is put afresh at the head of its bucket.
    void Put(std::unique_ptr<Child> child, std::u16string_view key) {
        map_.Take(key);
        map_.Set(key, std::move(child));
    }
    // Null when the index is negative or at or beyond the count.
    Child* Get(int index) const {
        if (index < 0) return nullptr;
        const auto* entry = map_.At(size_t(index));
        return entry ? entry->value.get() : nullptr;
    }
    Child* Get(std::u16string_view key) const {
        const auto* value = map_.Find(key);
        return value ? value->get() : nullptr;
    }
    void Remove(std::u16string_view key) { map_.Take(key); }
    // Moves every child to `out` (in the map's order) and empties the map.
    template <class Base>
    void TakeAll(std::vector<std::unique_ptr<Base>>& out) {
        for (auto& entry : map_) out.push_back(std::move(entry.value));
        map_.Clear();
    }
    void Clear() { map_.Clear(); }
    int Count() const { return int(map_.Size()); }

    template <class Base>
    void AppendTo(std::vector<Base*>& out) const {
        for (const auto& entry : map_) out.push_back(entry.value.get());
    }

    // A copy of every child of `source`, in its order, under the same keys. The copies keep the
    // parent links of the children they were copied from.
    void CopyFrom(const ConfigChildMap& source) {
        if (&source == this) return;
        map_.Clear();
        for (const auto& entry : source.map_) map_.Set(entry.key, entry.value->Clone());
    }

    void Register(CZovKVTConfigParamMap& params) const {
        for (const auto& entry : map_) entry.value->CreatePtrMap(params);
    }

    void Store(Zov::Platform::Archive& ar) const { ar.WriteStringObjectMap(map_); }
    // Replaces the children by those of the archive and links them to `parent`. A node is
    // required for every key: a null object is refused as a corrupt archive.
    void Load(Zov::Platform::Archive& ar, Zov::Platform::SerialObject* parent) {
        map_.Clear();
        ar.ReadStringObjectMap(map_, [&](const std::u16string&, const std::unique_ptr<Child>& child) {
            if (!child) ar.Fail(Zov::Platform::ArchiveCause::BadClass, "a parameter node is missing");
            child->SetParent(parent);
        });
    }

    const Map& Entries() const { return map_; }

private:
    Map map_;
};
