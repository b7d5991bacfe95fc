#pragma once
// Nets coupled with canSetVirtual: a frame sent on one also travels on the other. The table
// is machine-wide (per domain) and lasts like a driver's setting: it does not depend on any
// handle being open, and stays until switched off.

#include <cstdint>
#include <vector>

namespace Zov::CanDrv {

constexpr uint32_t kMaxCouplings = 64;

// Couples or uncouples two nets. 0, or a driver error.
int32_t SetCoupling(uint32_t net1, uint32_t net2, bool on);
// The nets coupled directly to `net`. Cheap when nothing changed since the last call.
std::vector<uint32_t> CoupledNets(uint32_t net);
// Removes the table of the current domain (tests).
void RemoveCouplingTable();

}  // namespace Zov::CanDrv
