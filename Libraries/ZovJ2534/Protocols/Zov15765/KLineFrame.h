#pragma once
// KWP 2000 frames on K-Line (ISO 14230-2) with a separate length byte: 0x80, target, source,
// length, the data (service id first), checksum (sum of all bytes before it, modulo 256).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zov::Iso15765 {

inline constexpr uint8_t kKLineFormat = 0x80;
inline constexpr uint32_t kKLineHeader = 4;
inline constexpr uint8_t kStartCommunication = 0x81;

uint8_t KLineChecksum(const uint8_t* bytes, size_t n);
// Empty when the data do not fit one frame (more than 255 bytes).
std::vector<uint8_t> BuildKLineFrame(uint8_t target, uint8_t source, const uint8_t* data, uint32_t length);

// The K-Line tester and ECU addresses of a handle: the low bytes of its request and response
// identifiers.
inline uint8_t KLineTester(uint32_t requestId) { return uint8_t(requestId); }
inline uint8_t KLineEcu(uint32_t responseId) { return uint8_t(responseId); }

// The read time-out of one K-Line answer for a request's time-out: 200 ms for 400 ms and
// less, else the time-out less 200 ms.
inline uint32_t KLineReadTimeout(uint32_t timeoutMs) { return timeoutMs <= 400 ? 200 : timeoutMs - 200; }

}  // namespace Zov::Iso15765
