#pragma once
// The CSV table services: ids 0x401 to 0x40B and 0x41C of the range 0x400 to 0x4FF.

#include "Channel.h"

#include <cstdint>
#include <span>

namespace Zov::File1 {

inline bool IsCsvRange(uint32_t id) { return id >= 0x400 && id <= 0x4FF; }

// Runs one request of the range (the whole request, id included; its lock held by the
// caller): stores the service's answer or its error answer as the channel's answer and
// returns POnServiceRequest's result. A body under 4 bytes returns 10 and stores nothing; an
// id of the range without a service stores nothing once its handle has been checked.
uint32_t ServeCsv(Channel& channel, std::span<const uint8_t> request, uint8_t* response, uint32_t* responseLength);

// PClose: the channel's default table and the numbered tables it opened go, unsaved.
void ForgetCsvTables(const Channel& channel);

}  // namespace Zov::File1
