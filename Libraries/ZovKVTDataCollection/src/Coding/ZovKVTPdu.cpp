/*
 * Tracks a PDU's furthest end; clearing swaps the buffer away, releasing its memory.
 */
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>

CZovKVTPdu::~CZovKVTPdu() = default;

void CZovKVTPdu::fn_SetMax(int32_t end) {
    if (end > m_nMax) m_nMax = end;
}

void CZovKVTPdu::fn_Clear() {
    KVTByteArray().swap(m_bytes);
    m_nMax = 0;
}
