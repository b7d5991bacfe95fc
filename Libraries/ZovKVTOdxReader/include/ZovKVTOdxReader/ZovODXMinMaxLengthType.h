#pragma once
// MIN-MAX-LENGTH-TYPE: a length between a minimum and an optional maximum, ended by a termination.

#include "ZovKVTOdxReader/ZovODXDiagCodedType.h"

#include <cstdint>
#include <optional>

class CZovODXMinMaxLengthType : public CZovODXDiagCodedType {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXMinMaxLengthType;

    CZovODXMinMaxLengthType();
    // Copies hold a maximum of their own (present with the same value, or absent).
    CZovODXMinMaxLengthType(const CZovODXMinMaxLengthType& other);
    CZovODXMinMaxLengthType& operator=(const CZovODXMinMaxLengthType& other);
    ~CZovODXMinMaxLengthType() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    enumTermination GetTermination() const { return m_termination; }
    uint32_t GetMinLength() const { return m_minLength; }
    // The maximum, or null when none is set; valid while the object lives and its maximum is unchanged.
    const uint32_t* GetMaxLength() const { return m_maxLength ? &*m_maxLength : nullptr; }

protected:
    void setTermination(enumTermination termination);
    void setMinLength(uint32_t minLength);
    // Makes the maximum present.
    void setMaxLength(uint32_t maxLength);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    enumTermination m_termination = TERMINATION_END_OF_PDU;
    uint32_t m_minLength = 0;
    std::optional<uint32_t> m_maxLength;
};
