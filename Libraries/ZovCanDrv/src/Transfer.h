#pragma once
// Sending frames onto a net and reading them from a node place.

#include "Handles.h"

namespace Zov::CanDrv {

bool PassesFilters(const NodePlace& place, const CMSG& frame);
// `confirmed`: returns when the last frame has left the bus (with bit timing), not when it starts.
int32_t SendFrames(Handle& h, CMSG* frames, int32_t* count, bool confirmed = false);
// Makes the handle a K-Line node (instruction 184); a fast initialisation wakes the line.
int32_t KLineInstruction(Handle& h, uint32_t kind);
int32_t ReadFrames(Handle& h, CMSG* frames, int32_t* count, bool wait);

}  // namespace Zov::CanDrv
