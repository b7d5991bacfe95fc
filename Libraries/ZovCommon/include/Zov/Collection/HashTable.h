#pragma once
// Chained hash table with a fixed bucket count. Each bucket keeps its chain in insertion order
// (new keys at the tail) and a small cache of released nodes, so that clearing and refilling a
// map does not go back to the allocator. Iteration runs bucket 0 upwards, each chain from head
// to tail; the object-stream writers depend on this order.

#include "Zov/Collection/CopyProvider.h"
#include "Zov/Collection/HashKey.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <type_traits>
#include <vector>

namespace Zov::Collection {

// Bucket counts in use by the model, its object stream and the chapter file.
namespace BucketCount {
inline constexpr uint32_t ContainerServices = 99991;  // services of a diag layer container
inline constexpr uint32_t Large = 50021;  // string table, write marks, ID handler, chapter names
inline constexpr uint32_t LayerKind = 503;  // each layer kind of a diag layer container
inline constexpr uint32_t LayerMaps = 211;  // units; DOP, service and not-inherited short names
inline constexpr uint32_t LayerSmallMaps = 23;  // comparam references and unit groups of a layer
inline constexpr uint32_t ParamShortNames = 11;  // short names of a parameter container
}  // namespace BucketCount

// Storage policy: where the bucket array lives. An empty bucket is all zero bytes, so the array
// comes zeroed from the allocator: a large table costs only the pages that are used.
template <class Bucket>
struct CHashTableStorageDynamic {
    static_assert(std::is_aggregate_v<Bucket> && std::is_trivially_destructible_v<Bucket>);
    static Bucket* Allocate(uint32_t count) {
        void* memory = std::calloc(count, sizeof(Bucket));
        if (!memory) throw std::bad_alloc();
        return static_cast<Bucket*>(memory);
    }
    static void Free(Bucket* buckets) noexcept { std::free(buckets); }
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
        int32_t cached = 0;  // nodes in the cache
        Node* cache = nullptr;  // released nodes, linked through next
        Node* head = nullptr;
        Node* tail = nullptr;
        int32_t count = 0;
    };

    // The bucket array is allocated at the first insert.
    explicit CHashTable(uint32_t bucketCount) : m_bucketCount(bucketCount ? bucketCount : 1) {}
    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;
    ~CHashTable() {
        for (uint32_t b : m_used) {
            FreeChain(m_buckets[b].head);
            FreeChain(m_buckets[b].cache);
        }
        if (m_buckets) STORAGE<Bucket>::Free(m_buckets);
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
        if (m_buckets) {
            for (Node* node = m_buckets[index].head; node; node = node->next) {
                if (Traits::Equal(node->key, key)) {
                    if (replaceKey) KEYCOPY::Copy(node->key, key);
                    VALUECOPY::Copy(node->value, value);
                    return;
                }
            }
        } else {
            m_buckets = STORAGE<Bucket>::Allocate(m_bucketCount);
        }
        Bucket& bucket = m_buckets[index];
        if (!bucket.head && !bucket.cache) m_used.push_back(index);  // a bucket is never empty again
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
        Bucket& bucket = m_buckets[BucketOf(probe)];
        if (node->prev) node->prev->next = node->next; else bucket.head = node->next;
        if (node->next) node->next->prev = node->prev; else bucket.tail = node->prev;
        --bucket.count;
        --m_count;
        Recycle(bucket, node);
        return true;
    }

    void RemoveAll() {
        for (uint32_t b : m_used) {
            Bucket& bucket = m_buckets[b];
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
        return m_buckets ? m_buckets[index] : empty;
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
            while (!m_node && m_table && m_table->m_buckets && m_bucket < m_table->m_bucketCount) {
                m_node = m_table->m_buckets[m_bucket].head;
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
        if (!m_buckets) return nullptr;
        for (Node* node = m_buckets[BucketOf(probe)].head; node; node = node->next)
            if (Traits::Equal(node->key, probe)) return node;
        return nullptr;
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
    Bucket* m_buckets = nullptr;
    std::vector<uint32_t> m_used;  // buckets that ever held a node, so clearing skips the rest
    int32_t m_count = 0;
};

}  // namespace Zov::Collection
