#pragma once
// Chained hash table with a fixed bucket count. Each bucket keeps its chain in insertion order
// (new keys at the tail) and a small cache of released nodes, so that clearing and refilling a
// map does not go back to the allocator. Iteration runs bucket 0 upwards, each chain from head
// to tail; the object-stream writers depend on this order.
//
// Most tables are sized for far more keys than they get, so the bucket array holds only a
// pointer per bucket, and only buckets that ever held a node exist, packed in the order they
// were first used into fixed chunks (never moved, so a growing table holds no second copy).

#include "Zov/Collection/CopyProvider.h"
#include "Zov/Collection/HashKey.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace Zov::Collection {

// Bucket counts in use by the model, its object stream and the chapter file.
namespace BucketCount {
inline constexpr uint32_t ContainerServices = 99991;  // services of a diag layer container
inline constexpr uint32_t Large = 50021;  // string table, write marks, ID handler
inline constexpr uint32_t LayerKind = 503;  // each layer kind of a diag layer container
inline constexpr uint32_t LayerMaps = 211;  // units; DOP, service and not-inherited short names
inline constexpr uint32_t LayerSmallMaps = 23;  // comparam references and unit groups of a layer
inline constexpr uint32_t ParamShortNames = 11;  // short names of a parameter container
}  // namespace BucketCount

// Storage policy: where the array of bucket slots lives. A slot that holds no bucket is null, so
// the array comes zeroed from the allocator.
template <class Slot>
struct CHashTableStorageDynamic {
    static_assert(std::is_trivial_v<Slot>);
    static Slot* Allocate(uint32_t count) {
        void* memory = std::calloc(count, sizeof(Slot));
        if (!memory) throw std::bad_alloc();
        return static_cast<Slot*>(memory);
    }
    static void Free(Slot* slots) noexcept { std::free(slots); }
};

template <class KEY, class KEYARG, class VALUE, class VALUEARG, int N = 5,
          class KEYCOPY = CCopyProviderAssign<KEY>, class VALUECOPY = CCopyProviderAssign<VALUE>,
          template <class> class STORAGE = CHashTableStorageDynamic>
class CHashTable {
public:
    using Traits = CHashKeyTraits<KEY>;

    struct Node {
        Node* next = nullptr;
        Node* prev = nullptr;
        KEY key{};
        VALUE value{};
    };

    struct Bucket {
        Node* cache = nullptr;  // released nodes, linked through next
        Node* head = nullptr;
        Node* tail = nullptr;
        int32_t cached = 0;  // nodes in the cache
        int32_t count = 0;
    };

    // The slot array is allocated at the first insert.
    explicit CHashTable(uint32_t bucketCount) : m_bucketCount(bucketCount ? bucketCount : 1) {}
    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;
    ~CHashTable() {
        for (uint32_t slot = 1; slot <= m_usedCount; ++slot) {
            FreeChain(Used(slot).head);
            FreeChain(Used(slot).cache);
        }
        if (m_slots) STORAGE<Bucket*>::Free(m_slots);
    }

    uint32_t GetBucketCount() const noexcept { return m_bucketCount; }
    int32_t GetCount() const noexcept { return m_count; }
    bool IsEmpty() const noexcept { return m_count == 0; }
    uint32_t BucketOf(const auto& probe) const noexcept { return uint32_t(Traits::Hash(probe) % m_bucketCount); }

    // The stored value for `probe`, or null when absent.
    template <class Q>
    VALUE* Find(const Q& probe) noexcept {
        Node* node = FindNode(probe);
        return node ? &node->value : nullptr;
    }
    template <class Q>
    const VALUE* Find(const Q& probe) const noexcept {
        return const_cast<CHashTable*>(this)->Find(probe);
    }
    template <class Q>
    bool Lookup(const Q& probe, VALUE& out) const {
        const VALUE* v = Find(probe);
        if (!v) return false;
        out = *v;
        return true;
    }
    template <class Q>
    bool Contains(const Q& probe) const noexcept { return Find(probe) != nullptr; }

    // Inserts the key, or replaces the value of the node that already holds it.
    void SetAt(KEYARG key, VALUEARG value) { Put(key, value, false); }
    // The same, but a node that holds an equal key takes the given key too (a key referring to
    // someone else's string then refers to the new element's).
    void SetKeyAndValue(KEYARG key, VALUEARG value) { Put(key, value, true); }

private:
    // The key is hashed once for the search and the insert.
    void Put(KEYARG key, VALUEARG value, bool replaceKey) {
        const uint32_t index = BucketOf(key);
        if (!m_slots) m_slots = STORAGE<Bucket*>::Allocate(m_bucketCount);
        Bucket*& slot = m_slots[index];
        if (slot) {
            for (Node* node = slot->head; node; node = node->next) {
                if (Traits::Equal(node->key, key)) {
                    if (replaceKey) KEYCOPY::Copy(node->key, key);
                    VALUECOPY::Copy(node->value, value);
                    return;
                }
            }
        } else {
            slot = MakeBucket();  // a bucket, once made, stays
        }
        Bucket& bucket = *slot;
        Node* node = bucket.cache;
        if (node) {
            bucket.cache = node->next;
            --bucket.cached;
        } else {
            node = new Node;
        }
        try {
            KEYCOPY::Copy(node->key, key);
            VALUECOPY::Copy(node->value, value);
        } catch (...) {
            Recycle(bucket, node);
            throw;
        }
        node->next = nullptr;
        node->prev = bucket.tail;
        if (bucket.tail) bucket.tail->next = node; else bucket.head = node;
        bucket.tail = node;
        ++bucket.count;
        ++m_count;
    }

public:

    template <class Q>
    bool RemoveKey(const Q& probe) {
        Node* node = FindNode(probe);
        if (!node) return false;
        Bucket& bucket = *m_slots[BucketOf(probe)];
        if (node->prev) node->prev->next = node->next; else bucket.head = node->next;
        if (node->next) node->next->prev = node->prev; else bucket.tail = node->prev;
        --bucket.count;
        --m_count;
        Recycle(bucket, node);
        return true;
    }

    void RemoveAll() {
        for (uint32_t slot = 1; slot <= m_usedCount; ++slot) {
            Bucket& bucket = Used(slot);
            for (Node* node = bucket.head; node;) {
                Node* next = node->next;
                Recycle(bucket, node);
                node = next;
            }
            bucket.head = bucket.tail = nullptr;
            bucket.count = 0;
        }
        m_count = 0;
    }

    // Read access to one bucket (chain and cache), for callers that walk a single chain.
    const Bucket& GetBucket(uint32_t index) const {
        static const Bucket empty{};
        const Bucket* bucket = BucketAt(index);
        return bucket ? *bucket : empty;
    }

    template <class NodeRef>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        using reference = NodeRef&;
        using pointer = NodeRef*;
        Iterator() = default;
        Iterator(const CHashTable* table, uint32_t bucket, Node* node) : m_table(table), m_bucket(bucket), m_node(node) {
            SkipEmpty();
        }
        reference operator*() const { return *m_node; }
        pointer operator->() const { return m_node; }
        Iterator& operator++() {
            m_node = m_node->next;
            if (!m_node) {
                ++m_bucket;
                SkipEmpty();
            }
            return *this;
        }
        Iterator operator++(int) { Iterator old = *this; ++*this; return old; }
        bool operator==(const Iterator& o) const { return m_node == o.m_node; }

    private:
        void SkipEmpty() {
            while (!m_node && m_table && m_table->m_slots && m_bucket < m_table->m_bucketCount) {
                const Bucket* bucket = m_table->BucketAt(m_bucket);
                m_node = bucket ? bucket->head : nullptr;
                if (!m_node) ++m_bucket;
            }
        }
        const CHashTable* m_table = nullptr;
        uint32_t m_bucket = 0;
        Node* m_node = nullptr;
    };
    using iterator = Iterator<Node>;
    using const_iterator = Iterator<const Node>;
    iterator begin() { return iterator(this, 0, nullptr); }
    iterator end() { return iterator(); }
    const_iterator begin() const { return const_iterator(this, 0, nullptr); }
    const_iterator end() const { return const_iterator(); }

private:
    template <class Q>
    Node* FindNode(const Q& probe) const noexcept {
        const Bucket* bucket = BucketAt(BucketOf(probe));
        if (!bucket) return nullptr;
        for (Node* node = bucket->head; node; node = node->next)
            if (Traits::Equal(node->key, probe)) return node;
        return nullptr;
    }
    // The bucket at `index`, or null when it never held a node.
    const Bucket* BucketAt(uint32_t index) const noexcept { return m_slots ? m_slots[index] : nullptr; }
    Bucket& Used(uint32_t slot) const noexcept {
        return m_chunks[(slot - 1) / kChunkBuckets][(slot - 1) % kChunkBuckets];
    }
    Bucket* MakeBucket() {
        if (m_usedCount % kChunkBuckets == 0) {
            // A table of fewer buckets than a chunk never needs more than its own count.
            const uint32_t size = m_bucketCount < kChunkBuckets ? m_bucketCount : kChunkBuckets;
            m_chunks.push_back(std::make_unique<Bucket[]>(size));
        }
        return &Used(++m_usedCount);
    }

    // A released node keeps no key or value alive; the cache holds at most N + 1 nodes.
    void Recycle(Bucket& bucket, Node* node) {
        node->key = KEY{};
        node->value = VALUE{};
        if (bucket.cached > N) {
            delete node;
            return;
        }
        node->prev = nullptr;
        node->next = bucket.cache;
        bucket.cache = node;
        ++bucket.cached;
    }
    static void FreeChain(Node* node) noexcept {
        while (node) {
            Node* next = node->next;
            delete node;
            node = next;
        }
    }

    uint32_t m_bucketCount;
    static constexpr uint32_t kChunkBuckets = 16;
    Bucket** m_slots = nullptr;  // per bucket index: its bucket, or null while it never held a node
    std::vector<std::unique_ptr<Bucket[]>> m_chunks;  // the buckets that ever held a node
    uint32_t m_usedCount = 0;  // slot n (from 1) is m_chunks[(n - 1) / kChunkBuckets][(n - 1) % kChunkBuckets]
    int32_t m_count = 0;
};

}  // namespace Zov::Collection
