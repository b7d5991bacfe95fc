#pragma once
// Directory listings: service 0x601 describes a path (and a folder's entries), 0x602 lists a
// folder 200 entries per answer from a listing kept per channel while the same folder is asked.

#include "Channel.h"

#include <cstdint>
#include <span>

namespace Zov::File1 {

inline bool IsDirectoryRange(uint32_t id) { return id >= 0x600 && id <= 0x6FF; }

// Runs one request of the range 0x600 to 0x6FF (the whole request, its lock held by the
// caller), stores its answer or error answer and returns POnServiceRequest's result (0).
uint32_t ServeDirectory(Channel& channel, std::span<const uint8_t> request, uint8_t* response,
                        uint32_t* responseLength);

// PClose: the channel's cached listing goes.
void ForgetDirectoryListing(const Channel& channel);

}  // namespace Zov::File1
