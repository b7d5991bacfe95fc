#include "File/ZovHeapReserve.h"

#if defined(__GLIBC__) && defined(__linux__)
#define ZOV_HEAP_RESERVE 1
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>
#endif

#ifdef ZOV_HEAP_RESERVE
namespace {

// A model takes about five times the text of its documents, and the load's own tables more while
// it is built; room the load does not use costs only address space.
constexpr uint64_t kHeapReservePerXmlByte = 8;
// The binary container is denser: about ten bytes of model per byte of file.
constexpr uint64_t kHeapReservePerContainerByte = 12;
// Smaller models fault in too few pages to be worth it.
constexpr uint64_t kHeapReserveMinimum = uint64_t(32) << 20;
// The top pad is an int; and no load should claim more address space than this at once.
constexpr uint64_t kHeapReserveMaximum = uint64_t(1) << 30;
// The heap is grown through blocks well below the size the allocator maps on their own.
constexpr size_t kHeapReserveBlock = 64 * 1024;
constexpr uintptr_t kHeapReserveHugePage = uintptr_t(2) << 20;
// The C library's default top pad.
constexpr int kHeapReserveDefaultTopPad = 128 * 1024;
// A block of the process heap lies below the break and not farther from it than this; other
// threads' arenas and other allocators map their memory far away.
constexpr uintptr_t kHeapReserveSpan = uintptr_t(64) << 30;

std::mutex g_heapReserveLock;
// Guarded by the lock: the largest room made so far, and the reserves whose pad is in force.
uint64_t g_heapReserved = 0;
int g_heapReservePadders = 0;

bool OnProcessHeap(const void* block) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    const auto top = reinterpret_cast<uintptr_t>(sbrk(0));
    return address < top && top - address < kHeapReserveSpan;
}

}  // namespace
#endif

CZovHeapReserve::~CZovHeapReserve() {
#ifdef ZOV_HEAP_RESERVE
    if (!m_padded) return;
    std::lock_guard guard(g_heapReserveLock);
    if (--g_heapReservePadders == 0) mallopt(M_TOP_PAD, kHeapReserveDefaultTopPad);
#endif
}

void CZovHeapReserve::ForXml(uint64_t xmlBytes) {
#ifdef ZOV_HEAP_RESERVE
    forModel(std::min(xmlBytes, kHeapReserveMaximum) * kHeapReservePerXmlByte);
#else
    (void)xmlBytes;
#endif
}

void CZovHeapReserve::ForContainer(uint64_t containerBytes) {
#ifdef ZOV_HEAP_RESERVE
    forModel(std::min(containerBytes, kHeapReserveMaximum) * kHeapReservePerContainerByte);
#else
    (void)containerBytes;
#endif
}

void CZovHeapReserve::forModel(uint64_t modelBytes) {
#ifdef ZOV_HEAP_RESERVE
    if (m_padded) return;
    const uint64_t bytes = std::min(modelBytes, kHeapReserveMaximum);
    if (bytes < kHeapReserveMinimum) return;
    std::lock_guard guard(g_heapReserveLock);
    if (bytes <= g_heapReserved) return;
    // Tried once per size, whether or not the heap can be grown.
    g_heapReserved = bytes;
    // A load on another thread's arena, or under another allocator, takes its blocks elsewhere;
    // the process heap is left as it is then.
    void* const probe = std::malloc(kHeapReserveBlock);
    const bool onProcessHeap = probe && OnProcessHeap(probe);
    std::free(probe);
    if (!onProcessHeap) return;

    // The next growth of the heap takes the whole room at once, and the pad keeps it while the
    // model is built (without it, the first release next to the heap's top would trim it again).
    char* const before = static_cast<char*>(sbrk(0));
    mallopt(M_TOP_PAD, int(bytes));
    m_padded = true;
    ++g_heapReservePadders;

    // Take blocks until the heap grows; free space already in the heap is used first.
    std::vector<void*> blocks;
    char* after = before;
    for (uint64_t taken = 0; taken < bytes && after == before; taken += kHeapReserveBlock) {
        void* const block = std::malloc(kHeapReserveBlock);
        if (!block) break;
        blocks.push_back(block);
        after = static_cast<char*>(sbrk(0));
    }
    if (after > before) {
        const uintptr_t from = (reinterpret_cast<uintptr_t>(before) + kHeapReserveHugePage - 1) & ~(kHeapReserveHugePage - 1);
        const uintptr_t to = reinterpret_cast<uintptr_t>(after) & ~(kHeapReserveHugePage - 1);
        // Advice only: where huge pages are off or refused, the room still comes in one step.
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
    for (void* block : blocks) std::free(block);
#else
    (void)modelBytes;
#endif
}

#undef ZOV_HEAP_RESERVE
