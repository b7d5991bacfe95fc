#pragma once
// Answers of the service ranges 0x400 (CSV tables) and 0x600 (directory listings), whose
// handlers get the whole request and store their answer themselves.

#include "Channel.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Zov::File1 {

// The error answer (4108 bytes): tag, service id, full code, the message in UTF-16 (at most
// 2047 units, zero-terminated) zero-filled to 4096 bytes.
std::vector<uint8_t> RangeErrorAnswer(uint32_t tag, uint32_t id, uint32_t code, std::u16string_view message);

// Copies the answer into the response area (up to its capacity, *responseLength on entry),
// sets the length and keeps the answer as the channel's.
void DeliverRangeAnswer(Channel& channel, std::span<const uint8_t> answer, uint8_t* response,
                        uint32_t* responseLength);

}  // namespace Zov::File1
