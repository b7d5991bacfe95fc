#pragma once
// A text of a data-tree node: its short name or its value. Most are short names and decoded
// numbers ("43.860000", "4294967295", "Identifier"), a little longer than a string keeps without
// a heap block; a decoded response makes them by the dozen and frees them a moment later. Texts
// up to kInlineUnits units stay inside the node; longer ones go to the heap.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class CZovKVTNodeText {
  public:
    static constexpr size_t kInlineUnits = 15;

    CZovKVTNodeText() = default;
    explicit CZovKVTNodeText(std::u16string_view text) { Assign(text); }
    CZovKVTNodeText(const CZovKVTNodeText& other) { Assign(other.View()); }
    CZovKVTNodeText& operator=(const CZovKVTNodeText& other) {
        if (this != &other) Assign(other.View());
        return *this;
    }

    std::u16string_view View() const {
        return m_isInline ? std::u16string_view(m_inline, m_inlineLength) : std::u16string_view(m_long);
    }
    bool Empty() const { return m_isInline ? m_inlineLength == 0 : m_long.empty(); }

    // text may lie inside this text.
    void Assign(std::u16string_view text) {
        if (text.size() <= kInlineUnits) {
            // Unit by unit from the front: a part of this text starts at or behind m_inline, and a
            // call to copy a few units costs more than the copy.
            const size_t length = text.size();
            const char16_t* from = text.data();
            for (size_t i = 0; i < length; ++i) m_inline[i] = from[i];
            m_inlineLength = uint8_t(length);
            m_isInline = true;
        } else {
            m_long.assign(text.data(), text.size());
            m_isInline = false;
        }
    }
    // A long text's heap block is taken over rather than copied.
    void Assign(std::u16string&& text) {
        if (text.size() <= kInlineUnits) {
            Assign(std::u16string_view(text));
        } else {
            TakeLong(std::move(text));
        }
    }

  private:
    // Out of line: inlined into a caller that passes a short text, GCC 12 follows the string's
    // move into its own in-place buffer on this branch, which such a text never reaches, and
    // warns of a read past that buffer.
    [[gnu::noinline]] void TakeLong(std::u16string&& text) {
        m_long = std::move(text);
        m_isInline = false;
    }

    std::u16string m_long;  // the text when it is longer than kInlineUnits
    char16_t m_inline[kInlineUnits];
    uint8_t m_inlineLength = 0;
    bool m_isInline = true;
};
