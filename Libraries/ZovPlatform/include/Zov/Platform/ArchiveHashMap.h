#pragma once
// The framework's hash maps, where their iteration order is visible to users (it decides the
// order in which a string-keyed object map is stored, and the order of children by index).
// A fixed table of 17 buckets that never grows; iteration walks the buckets in ascending order
// and, inside a bucket, the most recently inserted key first. Replacing the value of a key keeps
// its place. Lookups are linear inside a bucket, as in the framework.
// The framework's string maps take their keys as terminated strings: a key ends at its first
// 0 unit, both when it is stored and when it is looked up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Zov/Platform/Text.h>

namespace Zov::Platform {

struct WideStringHashPolicy {
    using Key = std::u16string;
    using KeyView = std::u16string_view;
    static uint32_t Hash(KeyView key) { return HashWide(key); }
    static KeyView Normalize(KeyView key) { return key.substr(0, key.find(u'\0')); }
};

struct Int64HashPolicy {
    using Key = int64_t;
    using KeyView = int64_t;
    static uint32_t Hash(int64_t key) { return uint32_t(uint64_t(key)) >> 4; }
    static KeyView Normalize(KeyView key) { return key; }
};

template <class Policy, class Value>
class FrameworkHashMap {
public:
    using Key = typename Policy::Key;
    using KeyView = typename Policy::KeyView;
    static constexpr size_t kBuckets = 17;

    struct Entry {
        Key key;
        Value value;
    };

    // Walks the map in the framework's iteration order.
    template <class MapT, class EntryT>
    class Iter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = EntryT*;
        using reference = EntryT&;

        Iter() = default;
        Iter(MapT* map, size_t bucket, size_t fromNewest) : map_(map), bucket_(bucket), fromNewest_(fromNewest) {
            Settle();
        }
        reference operator*() const {
            auto& b = map_->buckets_[bucket_];
            return b[b.size() - 1 - fromNewest_];
        }
        pointer operator->() const { return &**this; }
        Iter& operator++() {
            ++fromNewest_;
            Settle();
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iter& o) const { return bucket_ == o.bucket_ && fromNewest_ == o.fromNewest_; }

    private:
        void Settle() {
            while (bucket_ < kBuckets && fromNewest_ >= map_->buckets_[bucket_].size()) {
                ++bucket_;
                fromNewest_ = 0;
            }
        }
        MapT* map_ = nullptr;
        size_t bucket_ = kBuckets;
        size_t fromNewest_ = 0;
    };
    using iterator = Iter<FrameworkHashMap, Entry>;
    using const_iterator = Iter<const FrameworkHashMap, const Entry>;

    iterator begin() { return iterator(this, 0, 0); }
    iterator end() { return iterator(this, kBuckets, 0); }
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, kBuckets, 0); }

    size_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }

    Value* Find(KeyView key) {
        key = Policy::Normalize(key);
        auto& b = buckets_[BucketOf(key)];
        for (auto it = b.rbegin(); it != b.rend(); ++it)
            if (it->key == key) return &it->value;
        return nullptr;
    }
    const Value* Find(KeyView key) const { return const_cast<FrameworkHashMap*>(this)->Find(key); }

    // Inserts a new key at the head of its bucket, or replaces the value of a present key in its
    // place. Returns the value that was replaced, if any.
    std::optional<Value> Set(KeyView key, Value value) {
        key = Policy::Normalize(key);
        if (Value* present = Find(key)) {
            std::optional<Value> old(std::move(*present));
            *present = std::move(value);
            return old;
        }
        buckets_[BucketOf(key)].push_back(Entry{Key(key), std::move(value)});
        ++count_;
        return std::nullopt;
    }

    // Removes the key and hands its value back.
    std::optional<Value> Take(KeyView key) {
        key = Policy::Normalize(key);
        auto& b = buckets_[BucketOf(key)];
        for (auto it = b.begin(); it != b.end(); ++it) {
            if (it->key == key) {
                std::optional<Value> old(std::move(it->value));
                b.erase(it);
                --count_;
                return old;
            }
        }
        return std::nullopt;
    }

    // The entry at a place of the iteration order; null when out of range.
    Entry* At(size_t index) {
        for (size_t bucket = 0; bucket < kBuckets; ++bucket) {
            auto& b = buckets_[bucket];
            if (index < b.size()) return &b[b.size() - 1 - index];
            index -= b.size();
        }
        return nullptr;
    }
    const Entry* At(size_t index) const { return const_cast<FrameworkHashMap*>(this)->At(index); }

    void Clear() {
        for (auto& b : buckets_) b.clear();
        count_ = 0;
    }

    static size_t BucketOf(KeyView key) { return Policy::Hash(Policy::Normalize(key)) % kBuckets; }

private:
    // Each bucket holds its entries oldest first; iteration reads it from the back.
    std::array<std::vector<Entry>, kBuckets> buckets_;
    size_t count_ = 0;
};

// String -> value, hashed over the UTF-16 units (the framework's string-keyed maps).
template <class Value>
using WideStringMap = FrameworkHashMap<WideStringHashPolicy, Value>;

// 64-bit id -> value (the framework's maps keyed by 64-bit ids).
template <class Value>
using Int64Map = FrameworkHashMap<Int64HashPolicy, Value>;

}  // namespace Zov::Platform
