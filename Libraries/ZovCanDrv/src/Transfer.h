#pragma once
// Sending frames onto a net and reading them from a node place.

#include "Handles.h"

namespace Zov::CanDrv {

bool PassesFilters(const NodePlace& place, const CMSG& frame);
int32_t SendFrames(Handle& h, CMSG* frames, int32_t* count);
int32_t ReadFrames(Handle& h, CMSG* frames, int32_t* count, bool wait);

}  // namespace Zov::CanDrv
