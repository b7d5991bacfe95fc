#pragma once
// The services of the file protocol library by id, and the dispatch of one request.

#include "Channel.h"

#include <cstdint>
#include <span>

namespace Zov::File1 {

// Runs one request on `channel` (its lock held by the caller): writes the answer into the
// response area (at most its capacity, *responseLength on entry), stores it in the channel's
// answer and returns POnServiceRequest's result.
uint32_t Dispatch(Channel& channel, std::span<const uint8_t> request, uint8_t* response, uint32_t* responseLength,
                  ZovRetriggerEvent* retrigger);

}  // namespace Zov::File1
