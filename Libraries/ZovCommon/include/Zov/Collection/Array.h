#pragma once
// Segmented array: elements live in segments of `segment size` constructed slots, reached
// through a segment table. Appending fills the current segment and then takes a spare segment
// or adds `growth` new ones. Bulk fillers set the segment size to the final count first, so a
// loaded array sits in one segment.
//
// Setting the segment size allocates count/size segments at once and the next append allocates a
// whole segment: a size taken from a file must be checked against the bytes that remain first.

#include "Zov/Collection/CopyProvider.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Zov::Collection {

template <class T, class ARG, class COPY>
class CArrayLogicTempl {
public:
    CArrayLogicTempl() = default;
    CArrayLogicTempl(const CArrayLogicTempl& other) : m_segmentSize(other.m_segmentSize), m_growth(other.m_growth) {
        for (int32_t i = 0; i < other.m_count; ++i) Add(other.At(i));
    }
    CArrayLogicTempl& operator=(const CArrayLogicTempl& other) {
        if (this != &other) {
            CArrayLogicTempl copy(other);
            Swap(copy);
        }
        return *this;
    }
    CArrayLogicTempl(CArrayLogicTempl&& other) noexcept { Swap(other); }
    CArrayLogicTempl& operator=(CArrayLogicTempl&& other) noexcept {
        if (this != &other) {
            RemoveAll();
            Swap(other);
        }
        return *this;
    }
    virtual ~CArrayLogicTempl() { RemoveAll(); }

    void Swap(CArrayLogicTempl& o) noexcept {
        std::swap(m_count, o.m_count);
        std::swap(m_segmentSize, o.m_segmentSize);
        std::swap(m_growth, o.m_growth);
        std::swap(m_table, o.m_table);
        std::swap(m_fill, o.m_fill);
        std::swap(m_last, o.m_last);
        std::swap(m_spare, o.m_spare);
    }

    int32_t GetCount() const noexcept { return m_count; }
    int32_t GetSize() const noexcept { return m_count; }
    bool IsEmpty() const noexcept { return m_count == 0; }

    // Element i; an index outside 0..count-1 throws std::out_of_range.
    T& GetAt(int32_t i) {
        Check(i);
        return At(i);
    }
    const T& GetAt(int32_t i) const {
        Check(i);
        return At(i);
    }
    T& operator[](int32_t i) { return GetAt(i); }
    const T& operator[](int32_t i) const { return GetAt(i); }
    void SetAt(int32_t i, ARG value) { COPY::Copy(GetAt(i), value); }

    // Appends a copy of `value`; returns its index.
    int32_t Add(ARG value) {
        if (!m_table || m_fill >= m_segmentSize) NextSegment();
        COPY::Copy(m_table[m_last][m_fill], value);
        ++m_fill;
        return m_count++;
    }

    // Appends a default element and returns it, for a caller that fills it in place (e.g. by
    // exchanging contents, without the copy Add makes). Slots past the count are only ever made
    // by their segment and never hold a removed element, so the new one is as default-made.
    T& AddDefault() {
        if (!m_table || m_fill >= m_segmentSize) NextSegment();
        T& added = m_table[m_last][m_fill];
        ++m_fill;
        ++m_count;
        return added;
    }

    // Regroups the elements into segments of n (n <= 0 or the current size: nothing).
    void SetSegmentSize(int32_t n) {
        if (n <= 0 || n == m_segmentSize) return;
        const int64_t k = (int64_t(m_count) + n - 1) / n;
        if (k < 1) {
            RemoveAll();
            m_segmentSize = n;
            return;
        }
        T** table = new T*[size_t(k)]();
        int64_t built = 0;
        try {
            for (; built < k; ++built) table[built] = new T[size_t(n)];
            for (int32_t i = 0; i < m_count; ++i) COPY::Copy(table[i / n][i % n], At(i));
        } catch (...) {
            for (int64_t s = 0; s < built; ++s) delete[] table[s];
            delete[] table;
            throw;
        }
        const int32_t count = m_count;
        RemoveAll();
        m_table = table;
        m_count = count;
        m_segmentSize = n;
        m_last = int32_t(k - 1);
        m_fill = int32_t(count - (k - 1) * n);
        m_spare = 0;
    }

    // Frees every segment with its elements and the segment table.
    void RemoveAll() noexcept {
        if (m_table) {
            for (int32_t s = 0; s <= m_last + m_spare; ++s) delete[] m_table[s];
            delete[] m_table;
        }
        m_table = nullptr;
        m_count = 0;
        m_fill = 0;
        m_last = -1;
        m_spare = 0;
    }

    // Layout, for callers that tune bulk filling and for tests.
    int32_t GetSegmentSize() const noexcept { return m_segmentSize; }
    int32_t GetGrowth() const noexcept { return m_growth; }
    int32_t GetLastSegment() const noexcept { return m_last; }
    int32_t GetFill() const noexcept { return m_fill; }
    int32_t GetSpare() const noexcept { return m_spare; }

    template <class Owner, class Ref>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = Ref;
        using pointer = std::remove_reference_t<Ref>*;
        Iterator() = default;
        Iterator(Owner* a, int32_t i) : m_array(a), m_index(i) {}
        Ref operator*() const { return m_array->At(m_index); }
        pointer operator->() const { return &m_array->At(m_index); }
        Iterator& operator++() { ++m_index; return *this; }
        Iterator operator++(int) { Iterator old = *this; ++m_index; return old; }
        bool operator==(const Iterator& o) const { return m_index == o.m_index; }

    private:
        Owner* m_array = nullptr;
        int32_t m_index = 0;
    };
    using iterator = Iterator<CArrayLogicTempl, T&>;
    using const_iterator = Iterator<const CArrayLogicTempl, const T&>;
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, m_count); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_count); }

private:
    void Check(int32_t i) const {
        if (i < 0 || i >= m_count) throw std::out_of_range("array index out of range");
    }
    // Bulk-filled arrays sit in their first segment: reached without a division.
    T& At(int32_t i) { return i < m_segmentSize ? m_table[0][i] : m_table[i / m_segmentSize][i % m_segmentSize]; }
    const T& At(int32_t i) const {
        return i < m_segmentSize ? m_table[0][i] : m_table[i / m_segmentSize][i % m_segmentSize];
    }

    // Makes the next segment current: a spare one, or `growth` new ones behind the table.
    void NextSegment() {
        if (m_spare == 0) {
            const int32_t used = m_last + 1;
            if (used < 0 || m_growth < 1 || used > INT32_MAX - m_growth || m_segmentSize < 1)
                throw std::length_error("array too large");
            const int32_t size = used + m_growth;
            const size_t segmentSize = size_t(m_segmentSize);
            T** table = new T*[size_t(size)]();
            int32_t built = used;
            try {
                for (; built < size; ++built) table[built] = new T[segmentSize];
            } catch (...) {
                for (int32_t s = used; s < built; ++s) delete[] table[s];
                delete[] table;
                throw;
            }
            for (int32_t s = 0; s < used; ++s) table[s] = m_table[s];
            delete[] m_table;
            m_table = table;
            m_spare = m_growth;
        }
        --m_spare;
        ++m_last;
        m_fill = 0;
    }

    int32_t m_count = 0;
    int32_t m_segmentSize = 1;
    int32_t m_growth = 1;
    T** m_table = nullptr;
    int32_t m_fill = 0;
    int32_t m_last = -1;
    int32_t m_spare = 0;
};

template <class T, class ARG = const T&>
class CArray : public CArrayLogicTempl<T, ARG, CCopyProviderAssign<T>> {
public:
    using CArrayLogicTempl<T, ARG, CCopyProviderAssign<T>>::CArrayLogicTempl;
};

}  // namespace Zov::Collection
