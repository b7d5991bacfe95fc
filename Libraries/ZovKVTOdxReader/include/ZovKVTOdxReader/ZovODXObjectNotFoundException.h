#pragma once
// A reference names an element of another class than required, or names no element while the
// referring object has no identity of its own.

#include <cstdint>
#include <exception>

class CZovODXObjectNotFoundException : public std::exception {
public:
    explicit CZovODXObjectNotFoundException(uint32_t numericId) noexcept : m_numericId(numericId) {}
    uint32_t GetNumericId() const noexcept { return m_numericId; }
    const char* what() const noexcept override { return "ODX reference to a missing or mistyped element"; }

private:
    uint32_t m_numericId;
};
