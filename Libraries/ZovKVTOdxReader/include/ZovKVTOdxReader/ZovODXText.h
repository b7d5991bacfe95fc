#pragma once
// An immutable UTF-16 text of the ODX model whose copies share one buffer. A loaded database
// repeats the same names and values in every layer; the load's text pool hands each distinct
// text out once, and every element that stores it holds the same copy. Copies only count
// references (atomically: the model is read from several threads), so they cost no allocation.
// The empty text holds no buffer at all.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class CZovODXText {
public:
    CZovODXText() noexcept = default;
    CZovODXText(std::u16string_view text) : m_node(text.empty() ? nullptr : new Node{{1}, std::u16string(text)}) {}
    CZovODXText(const std::u16string& text) : CZovODXText(std::u16string_view(text)) {}
    CZovODXText(std::u16string&& text) : m_node(text.empty() ? nullptr : new Node{{1}, std::move(text)}) {}
    CZovODXText(const char16_t* text) : CZovODXText(text ? std::u16string_view(text) : std::u16string_view()) {}
    CZovODXText(const CZovODXText& other) noexcept : m_node(other.m_node) {
        if (m_node) m_node->refs.fetch_add(1, std::memory_order_relaxed);
    }
    CZovODXText(CZovODXText&& other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}
    CZovODXText& operator=(CZovODXText other) noexcept {
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~CZovODXText() {
        if (m_node && m_node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_node;
    }

    const std::u16string& str() const noexcept { return m_node ? m_node->text : kEmpty; }
    operator const std::u16string&() const noexcept { return str(); }
    operator std::u16string_view() const noexcept { return str(); }

    bool empty() const noexcept { return m_node == nullptr; }
    size_t size() const noexcept { return str().size(); }
    size_t length() const noexcept { return str().size(); }
    const char16_t* data() const noexcept { return str().data(); }
    const char16_t* c_str() const noexcept { return str().c_str(); }
    // Whether both hold the very same buffer (equal texts from one pool do).
    bool SharesBufferWith(const CZovODXText& other) const noexcept { return m_node == other.m_node; }

    friend bool operator==(const CZovODXText& a, const CZovODXText& b) noexcept {
        return a.m_node == b.m_node || a.str() == b.str();
    }
    friend bool operator==(const CZovODXText& a, const std::u16string& b) noexcept { return a.str() == b; }
    friend bool operator==(const CZovODXText& a, const char16_t* b) noexcept { return a.str() == b; }

private:
    struct Node {
        std::atomic<uint32_t> refs;
        const std::u16string text;
    };
    static inline const std::u16string kEmpty;
    Node* m_node = nullptr;
};
