// Loads an ODX document in a process whose address space is all but used up, as a runtime whose
// clients have taken its memory would: the process limits its address space, fills it, gives back
// `headroom` bytes and loads; then it gives back everything and loads again.
//
//   ZovOdxLoadUnderLimit <document> <headroom in bytes>
//
// Prints "first 0x<code> second 0x<code>" and exits 0 when the process got that far.

#include "ZovKVTOdxReader/ZovODXFile.h"

#include "Zov/Platform/Text.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The address space in use now, from the kernel's count of this process's pages.
size_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * size_t(::sysconf(_SC_PAGESIZE));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <document> <headroom in bytes>\n", argv[0]);
        return 64;
    }
    const std::u16string document = Zov::Platform::Utf8ToUtf16(argv[1]);
    const size_t headroom = std::strtoull(argv[2], nullptr, 10);

    // Room for the blocks' addresses and sizes, taken before the limit.
    std::vector<void*> blocks;
    blocks.reserve(size_t(1) << 20);
    std::vector<size_t> sizes;
    sizes.reserve(blocks.capacity());
    const size_t limit = AddressSpaceInUse() + (size_t(256) << 20);
    const rlimit bound{limit, limit};
    if (::setrlimit(RLIMIT_AS, &bound) != 0) {
        std::perror("setrlimit");
        return 65;
    }
    for (size_t size : {size_t(1) << 20, size_t(64) << 10, size_t(4096), size_t(256), size_t(16)}) {
        while (blocks.size() < blocks.capacity()) {
            void* block = std::malloc(size);
            if (!block) break;
            blocks.push_back(block);
            sizes.push_back(size);
        }
    }
    // Blocks given back from the last (the smallest) on.
    size_t freed = 0;
    while (freed < headroom && !blocks.empty()) {
        std::free(blocks.back());
        freed += sizes.back();
        blocks.pop_back();
        sizes.pop_back();
    }

    uint32_t first = 0;
    {
        CZovODXFile file;
        first = file.Load(document, u"", false);
    }
    for (void* block : blocks) std::free(block);
    blocks.clear();
    CZovODXFile file;
    const uint32_t second = file.Load(document, u"", false);
    std::printf("first 0x%x second 0x%x\n", unsigned(first), unsigned(second));
    return 0;
}
