#pragma once
// BSTR: a UTF-16 string whose allocation carries its length in bytes (32 bits) just before the
// first character and a NUL after the last. A null BSTR is the empty string everywhere.

#include <Zov/Com/ComTypes.h>

#include <string>
#include <string_view>
#include <utility>

namespace Zov::Com {

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// Copies a NUL-terminated text; null gives null.
BSTR SysAllocString(const OLECHAR* text);
// `length` characters from `text` (uninitialised, zero-filled here, when `text` is null); null
// when memory is short or the length does not fit.
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
BSTR SysAllocString(std::u16string_view text);
void SysFreeString(BSTR text);
// Characters, from the length prefix (embedded NULs count); 0 for null.
uint32_t SysStringLen(BSTR text);
uint32_t SysStringByteLen(BSTR text);
// Replaces *target by a copy of `text`; false when memory is short (target unchanged).
bool SysReAllocString(BSTR* target, const OLECHAR* text);

inline std::u16string_view BstrView(BSTR text) {
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// Owns one BSTR.
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text) : text_(SysAllocString(text)) {}
    Bstr(const Bstr& other) : text_(other.text_ ? SysAllocStringLen(other.text_, other.Length()) : nullptr) {}
    Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    Bstr& operator=(Bstr other) noexcept {
        std::swap(text_, other.text_);
        return *this;
    }
    ~Bstr() { SysFreeString(text_); }

    static Bstr Attach(BSTR text) {
        Bstr b;
        b.text_ = text;
        return b;
    }
    BSTR Detach() { return std::exchange(text_, nullptr); }
    BSTR Get() const { return text_; }
    // Frees the held string and hands out the slot for an [out] BSTR.
    BSTR* Out() {
        SysFreeString(std::exchange(text_, nullptr));
        return &text_;
    }
    uint32_t Length() const { return SysStringLen(text_); }
    std::u16string_view View() const { return BstrView(text_); }
    std::u16string Str() const { return std::u16string(View()); }

  private:
    BSTR text_ = nullptr;
};

}  // namespace Zov::Com
