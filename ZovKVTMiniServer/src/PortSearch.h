#pragma once
// The search for six consecutive free ports that a new runtime instance can listen on.

#include <Zov/KVT/CommLayer/RuntimePorts.h>

#include <functional>

namespace Zov::KVT::Broker {

inline constexpr int kPortsPerInstance = int(Zov::KVT::CommLayer::kRuntimePortCount);

// True when each of the six ports from `base` can be bound on every local address by a fresh
// socket (closed again at once).
bool IsPortBlockFree(int base);
// The block the search looks at after `base`: base + 6, or 1 where that block would pass 65535.
int NextPortBlock(int base);
// The first free block at `base`, NextPortBlock(base), ...; 0 when no block is free anywhere:
// the search gives up once it has looked at every block start once.
int FindFreePortBlock(int base);
// The same with the test for a free block given.
int FindFreePortBlock(int base, const std::function<bool(int base)>& isFree);

}  // namespace Zov::KVT::Broker
