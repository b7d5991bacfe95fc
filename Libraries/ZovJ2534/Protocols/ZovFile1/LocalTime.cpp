/*
 * Reads the real-time clock once and answers with the service number, the local time fields in
 * record order and a closing zero.
 */
#include "LocalTime.h"

#include "FileCodes.h"

#include <algorithm>

namespace Zov::File1 {

std::array<uint16_t, 8> LocalTimeRecord(const timespec& now) {
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // `tm` counts years from 1900 and months from 0. A leap second, 60, is given as 59, and
    // nanoseconds are cut to whole milliseconds.
    return {uint16_t(local.tm_year + 1900), uint16_t(local.tm_mon + 1), uint16_t(local.tm_wday),
            uint16_t(local.tm_mday),        uint16_t(local.tm_hour),    uint16_t(local.tm_min),
            uint16_t(std::min(local.tm_sec, 59)), uint16_t(now.tv_nsec / 1000000)};
}

// The answer closes with a u32 0 like every other: 24 bytes in all.
void LocalTime(ServiceCall& call) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    call.answer.U32(Service::kLocalTime);
    for (uint16_t field : LocalTimeRecord(now)) call.answer.U16(field);
    call.answer.U32(0);
}

}  // namespace Zov::File1
