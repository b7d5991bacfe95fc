#pragma once
// Room on the heap for a large model before it is built.
//
// An XML load builds a model several times the size of its documents out of hundreds of thousands
// of small blocks. On a heap that never held such a model, the C library takes the memory from
// the system in small steps and every 4 KiB page is faulted in on its first use; on a virtual
// machine those faults cost more than building the model (a first load took 2-4x a later one).
// Growing the heap once by the expected size and asking for transparent huge pages there turns
// tens of thousands of faults into about one per 2 MiB. A later load reuses the heap the previous
// model freed and asks for nothing.
//
// Only the process heap of the GNU C library is grown (a load on another thread's arena, or
// under another allocator, is left as it is), and only while the object lives: the allocator's
// top pad returns to its default afterwards, so what the model did not use goes back to the
// system with the next release at the heap's top.

#include <cstdint>

class CZovHeapReserve {
public:
    CZovHeapReserve() = default;
    ~CZovHeapReserve();
    CZovHeapReserve(const CZovHeapReserve&) = delete;
    CZovHeapReserve& operator=(const CZovHeapReserve&) = delete;

    // Makes room for a model built from `xmlBytes` of documents, or read from a binary container
    // of `containerBytes`, when that is large and the process has not yet made room for one as
    // large. Once per object.
    void ForXml(uint64_t xmlBytes);
    void ForContainer(uint64_t containerBytes);

private:
    void forModel(uint64_t modelBytes);

    bool m_padded = false;
};
