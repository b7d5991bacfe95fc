#pragma once
// Memory for data-tree nodes. A decoded response makes a node per parameter and frees them all
// together a moment later, so each thread keeps a few freed blocks per size and hands them out
// again instead of going to the general heap every time.

#include <cstddef>

namespace ZovKVTNodeBlocks {

// A block of at least `size` bytes, aligned for any node.
void* Take(std::size_t size);
// Gives back a block that Take(size) handed out, with the same size.
void Give(void* block, std::size_t size) noexcept;

}  // namespace ZovKVTNodeBlocks
