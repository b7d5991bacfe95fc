#pragma once
// Instruction 183, the transport in the interface: its records, and the flow control frames that
// a node's interface sends while it is on (TransportPlace.h).

#include "Handles.h"

#include <optional>

namespace Zov::CanDrv {

// A record of sixteen values (183, then the kind): the settings or the switch of the handle's
// interface (ZovCanDrv.h says which).
int32_t TransportInstruction(Handle& h, const uint32_t* record);
// Back to off, nothing given: a place opened anew. Bus mutex held.
void ResetTransport(TransportPlace& t);
// The flow control frame with which the interface of `t` answers `frame`, when it answers it.
// Bus mutex held.
std::optional<CMSG> FlowControlFor(TransportPlace& t, const CMSG& frame);
// A frame that the node of `t` sent (not its interface), for what it says of the node's
// addressing. Bus mutex held.
void NoteNodeFrame(TransportPlace& t, const CMSG& frame);

}  // namespace Zov::CanDrv
