#pragma once
// SAE J1939-81 address claiming for the library's handles: claims on demand and explicit
// claims, the process's claim entries (who holds which address on which net, who answers for
// it), and what the receive thread does with address claims and requests for them.

#include "J1939Defs.h"
#include "TransportReceiver.h"

#include "Zov/J2534/ProtocolLibrary.h"

#include <cstdint>

namespace Zov::J1939 {

class Channel;

inline constexpr uint32_t kClaimOnDemandMs = 250;

enum class ClaimMode { Explicit = 0, OnDemand = 1 };

OwnAddress OwnAddressOf(uint32_t handle);
int ClaimStateOf(uint32_t handle);

// Claims an address for `handle` (on demand: the preferred one or another; explicit: the
// configured address and NAME). 0 or an error code.
uint32_t Claim(uint32_t handle, ClaimMode mode, uint32_t timeoutMs, ZovRetriggerEvent* retrigger);

// Gives the handle's address back (another handle sharing it takes over answering for it).
void GiveBackAddress(uint32_t handle);
// At close: gives the address back; true when no other handle of the process holds it on
// the net any more (it can leave the net's address table).
bool ReleaseAddress(uint32_t handle, uint8_t& address, uint32_t& net);
// A fresh claim entry and state for a reused handle number.
void ResetClaim(uint32_t handle);

// Receive thread: an address claimed frame sent to the global address / a request frame.
void OnAddressClaimed(Channel& channel, const CMSG& frame, const Header& header);
void OnRequest(Channel& channel, const CMSG& frame, const Header& header);

// The request for address claimed (to the global address, from the null address).
uint32_t SendRequestForAddressClaimed(Channel& channel);

}  // namespace Zov::J1939
