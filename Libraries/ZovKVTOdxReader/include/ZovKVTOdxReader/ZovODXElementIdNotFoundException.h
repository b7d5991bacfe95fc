#pragma once
// A reference of an element with an identity names no element of the loaded model. Carries what
// the loader needs to tell the user which element's reference failed.

#include <cstdint>
#include <exception>
#include <string>

class CZovODXElementIdNotFoundException : public std::exception {
public:
    CZovODXElementIdNotFoundException(std::u16string id, std::u16string name, uint32_t numericId)
        : m_numericId(numericId), m_id(std::move(id)), m_name(std::move(name)) {}

    uint32_t GetNumericId() const noexcept { return m_numericId; }
    // ID and name (as GetName gives it) of the referring element.
    const std::u16string& GetID() const noexcept { return m_id; }
    const std::u16string& GetName() const noexcept { return m_name; }
    const char* what() const noexcept override { return "ODX reference to an unknown element"; }

private:
    uint32_t m_numericId;
    std::u16string m_id;
    std::u16string m_name;
};
