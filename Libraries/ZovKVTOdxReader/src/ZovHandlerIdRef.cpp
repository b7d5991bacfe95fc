#include "ZovKVTOdxReader/ZovHandlerIdRef.h"

#include "Zov/Platform/Text.h"

#include <stdexcept>

CZovHandlerIdRef::CZovHandlerIdRef() {
    m_mapIds.reserve(1024);
    m_pool.reserve(1024);
}

CZovHandlerIdRef::~CZovHandlerIdRef() = default;

size_t CZovHandlerIdRef::Hash::operator()(std::u16string_view s) const noexcept {
    return Zov::Platform::HashWide(s);
}

uint32_t CZovHandlerIdRef::TakeNumber() {
    // 0 names nothing and 0xFFFFFFFF marks elements kept out of the element table: a load that
    // exhausts the numbers must fail rather than hand either out.
    if (m_nNextNumericId == 0xFFFFFFFFu) throw std::overflow_error("ODX ID numbers exhausted");
    return m_nNextNumericId++;
}

uint32_t CZovHandlerIdRef::Lookup(std::u16string_view id) {
    if (auto it = m_mapIds.find(id); it != m_mapIds.end()) return it->second;
    const uint32_t number = TakeNumber();
    auto [it, inserted] = m_mapIds.emplace(std::u16string(id), number);
    (void)inserted;
    m_mapIdStrings.emplace(number, &it->first);
    return number;
}

uint32_t CZovHandlerIdRef::NextNumericId() { return TakeNumber(); }

const std::u16string* CZovHandlerIdRef::FindIdString(uint32_t numericId) const {
    auto it = m_mapIdStrings.find(numericId);
    return it == m_mapIdStrings.end() ? nullptr : it->second;
}

const std::u16string& CZovHandlerIdRef::Pool(std::u16string_view text) {
    if (auto it = m_pool.find(text); it != m_pool.end()) return *it;
    return *m_pool.emplace(text).first;
}

// The model's strings own their characters, so a copy handed out is a copy whether or not the
// pool holds the text too: these enter nothing, which keeps a load's heap and time down.
void CZovHandlerIdRef::SetAt(std::u16string_view text, std::u16string& out) { out.assign(text); }

void CZovHandlerIdRef::SetAt(const char16_t* chars, size_t length, std::u16string& out) {
    if (chars) out.assign(chars, length);
    else out.clear();
}

void CZovHandlerIdRef::PoolString(const std::u16string& text, std::u16string& out) { out = text; }
