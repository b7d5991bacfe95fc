/*
 * Keeps elements in separately allocated nodes linked both ways, with head, tail and count held in
 * the list object. AddTail is the one way in and RemoveAll the one way out, so elements stay in
 * the order they were added and can't be removed singly. Copying goes through AddTail and gives
 * the new list its own nodes, while moving and Swap only hand over the three fields. A node never
 * moves in memory, so references and iterators to elements last until the list holding the node is
 * cleared, assigned over or destroyed.
 */
#pragma once
// Doubly linked list without a node cache. Iteration runs from head to tail.

#include "Zov/Collection/CopyProvider.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

namespace Zov::Collection {

template <class T, class ARG = const T&>
class CListSimple {
    struct Node {
        Node* next;
        Node* prev;
        T value;
    };

public:
    template <class NodePtr, class Ref>
    class Iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = Ref;
        using pointer = std::remove_reference_t<Ref>*;

        Iterator() = default;
        // A null node is the end position, so end iterators compare equal whichever list they came
        // from, and one must not be dereferenced or advanced.
        explicit Iterator(NodePtr node) : m_node(node) {}
        Ref operator*() const { return m_node->value; }
        pointer operator->() const { return &m_node->value; }
        Iterator& operator++() { m_node = m_node->next; return *this; }
        Iterator operator++(int) { Iterator old = *this; m_node = m_node->next; return old; }
        bool operator==(const Iterator& o) const { return m_node == o.m_node; }

    private:
        NodePtr m_node = nullptr;
    };
    using iterator = Iterator<Node*, T&>;
    using const_iterator = Iterator<const Node*, const T&>;

    CListSimple() = default;
    CListSimple(const CListSimple& other) {
        for (const T& v : other) AddTail(v);
    }
    CListSimple(CListSimple&& other) noexcept
        : m_head(std::exchange(other.m_head, nullptr)), m_tail(std::exchange(other.m_tail, nullptr)),
          m_count(std::exchange(other.m_count, 0)) {}
    CListSimple& operator=(const CListSimple& other) {
        if (this != &other) {
            // The copy is complete before the swap, so a throw while copying leaves this list as
            // it was; the old nodes go when `copy` is destroyed.
            CListSimple copy(other);
            Swap(copy);
        }
        return *this;
    }
    CListSimple& operator=(CListSimple&& other) noexcept {
        // Going through a temporary also covers self-move: `moved` takes the nodes, this list is
        // briefly empty, and Swap brings them back.
        CListSimple moved(std::move(other));
        Swap(moved);
        return *this;
    }
    ~CListSimple() { RemoveAll(); }

    void Swap(CListSimple& other) noexcept {
        std::swap(m_head, other.m_head);
        std::swap(m_tail, other.m_tail);
        std::swap(m_count, other.m_count);
    }

    // Appends a copy of `value` behind the tail.
    T& AddTail(ARG value) {
        // The value is default-constructed and then assigned, so T needs both. The node isn't
        // linked yet, so if the assignment throws, deleting it is enough and the list is
        // unchanged.
        Node* node = new Node{nullptr, m_tail, T()};
        try {
            CCopyProviderAssign<T>::Copy(node->value, value);
        } catch (...) {
            delete node;
            throw;
        }
        // On an empty list the first node becomes both head and tail with a null prev; a second
        // one gets the first as prev and becomes its next, giving a count of 2.
        if (m_tail) m_tail->next = node; else m_head = node;
        m_tail = node;
        ++m_count;
        return node->value;
    }

    // Frees every node (releasing owned values; raw pointers stored are not deleted).
    void RemoveAll() noexcept {
        Node* node = m_head;
        while (node) {
            Node* next = node->next;
            delete node;
            node = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
    }

    int32_t GetCount() const noexcept { return m_count; }
    bool IsEmpty() const noexcept { return m_count == 0; }
    T& GetHead() { return m_head->value; }  // the list must not be empty
    const T& GetHead() const { return m_head->value; }
    T& GetTail() { return m_tail->value; }  // the list must not be empty
    const T& GetTail() const { return m_tail->value; }

    iterator begin() noexcept { return iterator(m_head); }
    iterator end() noexcept { return iterator(nullptr); }
    const_iterator begin() const noexcept { return const_iterator(m_head); }
    const_iterator end() const noexcept { return const_iterator(nullptr); }

private:
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int32_t m_count = 0;
};

}  // namespace Zov::Collection
