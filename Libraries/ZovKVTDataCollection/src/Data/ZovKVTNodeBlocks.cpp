#include "Data/ZovKVTNodeBlocks.h"

#include <cstdint>
#include <new>

// GCC names the address sanitizer by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define ZOV_NODE_BLOCK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOV_NODE_BLOCK_ASAN 1
#endif
#endif
#if defined(ZOV_NODE_BLOCK_ASAN)
#include <sanitizer/asan_interface.h>
#define ZOV_NODE_BLOCK_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define ZOV_NODE_BLOCK_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define ZOV_NODE_BLOCK_POISON(block, size) ((void)(block), (void)(size))
#define ZOV_NODE_BLOCK_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace ZovKVTNodeBlocks {

namespace {

// Blocks go back with the unsized ::operator delete: the sized form is not declared by compilers
// that leave sized deallocation off (clang before 19), and the heap does not use the size.
// Sizes are rounded up to a multiple of kGrain; nodes larger than the largest class use the heap.
constexpr std::size_t kGrain = 64;
// Up to 384 bytes: a structure node with its lists, name map and texts is the largest.
constexpr std::size_t kClassCount = 6;
// Blocks a thread keeps per class: enough for a typical response tree, little memory held.
constexpr std::uint32_t kKeptPerClass = 64;

// The cached blocks are held in arrays, not linked through the blocks themselves, so a freed
// block stays untouched (and, under the address sanitizer, unreadable) until it is reused.
// Trivially destructible and zero-initialised: usable from the thread's first allocation until
// its very last free, also after the releaser below has run.
struct Cache {
    void* blocks[kClassCount][kKeptPerClass];
    std::uint32_t counts[kClassCount];
    bool releaserArmed;
    bool closed;  // the thread is ending: blocks go straight back to the heap
};
thread_local Cache t_cache;

std::size_t ClassSize(std::size_t cls) { return (cls + 1) * kGrain; }

// The thread's cache, looked up once per call: in a shared library each look-up of a
// thread_local is a call into the dynamic linker, and the compiler would rather look it up again
// than keep the address; the empty asm makes the address a value it has to keep.
Cache& ThreadCache() {
    Cache* cache = &t_cache;
    asm("" : "+r"(cache));
    return *cache;
}

// Hands the cached blocks back to the heap when the thread ends.
struct Releaser {
    ~Releaser() {
        Cache& cache = t_cache;
        cache.closed = true;
        for (std::size_t cls = 0; cls < kClassCount; ++cls) {
            for (std::uint32_t i = 0; i < cache.counts[cls]; ++i) {
                ZOV_NODE_BLOCK_UNPOISON(cache.blocks[cls][i], ClassSize(cls));
                ::operator delete(cache.blocks[cls][i]);
            }
            cache.counts[cls] = 0;
        }
    }
    bool armed = true;
};
thread_local Releaser t_releaser;

// The first block a thread keeps constructs its releaser, which registers its destructor.
// Kept out of line, so that Give reaches the thread's cache once per call.
[[gnu::noinline]] void ArmReleaser(Cache& cache) {
    cache.releaserArmed = true;
    t_releaser.armed = true;
}

// The class of a size, or kClassCount when the heap serves it.
std::size_t SizeClassOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }

}  // namespace

void* Take(std::size_t size) {
    const std::size_t cls = SizeClassOf(size);
    if (cls >= kClassCount) return ::operator new(size);
    Cache& cache = ThreadCache();
    if (cache.counts[cls] == 0) return ::operator new(ClassSize(cls));
    void* block = cache.blocks[cls][--cache.counts[cls]];
    ZOV_NODE_BLOCK_UNPOISON(block, ClassSize(cls));
    return block;
}

void Give(void* block, std::size_t size) noexcept {
    if (!block) return;
    const std::size_t cls = SizeClassOf(size);
    if (cls >= kClassCount) {
        ::operator delete(block);
        return;
    }
    Cache& cache = ThreadCache();
    if (cache.closed || cache.counts[cls] == kKeptPerClass) {
        ::operator delete(block);
        return;
    }
    if (!cache.releaserArmed) ArmReleaser(cache);
    ZOV_NODE_BLOCK_POISON(block, ClassSize(cls));
    cache.blocks[cls][cache.counts[cls]++] = block;
}

}  // namespace ZovKVTNodeBlocks
