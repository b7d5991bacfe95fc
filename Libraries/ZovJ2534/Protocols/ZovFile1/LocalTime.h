#pragma once
// Service 0x200: the local time as the original platform's 16-byte record: eight u16 fields
// year, month (1-12), day of week (0 Sunday), day, hour, minute, second, milliseconds.

#include "Channel.h"

#include <array>
#include <cstdint>
#include <ctime>

namespace Zov::File1 {

std::array<uint16_t, 8> LocalTimeRecord(const timespec& now);
void LocalTime(ServiceCall& call);

}  // namespace Zov::File1
