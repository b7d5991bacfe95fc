#pragma once
// The request PDU while its parameters are encoded: the bytes written so far and the furthest
// end any parameter reached, to which the finished request is cut.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <cstdint>

class CZovKVTPdu {
public:
    CZovKVTPdu() = default;
    CZovKVTPdu(const CZovKVTPdu&) = default;
    CZovKVTPdu& operator=(const CZovKVTPdu&) = default;
    virtual ~CZovKVTPdu();

    // Raises the furthest end to end when end lies beyond it (signed comparison).
    void fn_SetMax(int32_t end);
    int32_t fn_GetMax() const { return m_nMax; }
    // Frees the bytes and resets the furthest end.
    void fn_Clear();

    KVTByteArray& fn_GetBytes() { return m_bytes; }
    const KVTByteArray& fn_GetBytes() const { return m_bytes; }

private:
    KVTByteArray m_bytes;
    int32_t m_nMax = 0;
};
