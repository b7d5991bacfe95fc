#pragma once
// The Lawicel SLCAN ASCII protocol of serial-line CAN adapters: frames and commands are lines
// ending in CR; an adapter answers CR for "done" and BEL (0x07) for "refused".
//
//   t iii L dd..      standard frame: 3 hex digits identifier, 1 digit length, 2 digits a byte
//   T iiiiiiii L dd.. extended frame: 8 hex digits identifier
//   (4 hex digits of time stamp in ms may follow the data when time stamps are on)
//   r iii L / R iiiiiiii L   remote frames: identifier and the length asked for, no data
//   S0..S8            bit rate 10k, 20k, 50k, 100k, 125k, 250k, 500k, 800k, 1M
//   O / L / C         open, open listen-only, close the channel

#include "Zov/CanDrv/ZovCanDrv.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace Zov::CanDrv::Slcan {

constexpr char kOk = '\r';
constexpr char kError = '\a';
constexpr size_t kMaxLine = 40;
// Bits of the "F" (status flags) answer, two hex digits; reading clears them.
constexpr uint8_t kStatusRxQueueFull = 0x01;
constexpr uint8_t kStatusDataOverrun = 0x08;  // "T" + 8 + 1 + 16 + 4 digits and a little room

// The line for a frame, CR included; with a time stamp (ms, modulo 60000) when given.
std::string EncodeFrame(const CMSG& frame, std::optional<uint16_t> timeStampMs = std::nullopt);
// A 't', 'T', 'r' or 'R' line (without its CR) into a frame. False for anything malformed: wrong
// letter, non-hex digits, identifier out of range, length above 8, missing or surplus digits.
bool DecodeFrame(std::string_view line, CMSG& frame);

// "S<d>" digit for a driver baud index (0 = 1 Mbit/s ... 7 = 20 kbit/s).
char BitrateDigit(uint32_t baudIndex);
// Driver baud index for an "S<d>" digit; none for S0 (10 kbit/s, which the driver lacks) and
// digits out of range.
std::optional<uint32_t> BaudIndexForDigit(char digit);

// Splits a byte stream into lines. A line ends at CR; a BEL byte is a line of its own (the
// answer "refused"); LF bytes are ignored. A line longer than kMaxLine comes out as a lone BEL
// when its CR arrives, so that a device answers it as refused and a host skips it.
class LineReader {
public:
    void Feed(std::string_view bytes);
    bool Next(std::string& line);  // false when no complete line is waiting
    void DropPartial();            // forget an unfinished line (its writer went away)

private:
    std::deque<std::string> pending_;
    std::string partial_;
    bool overlong_ = false;
};

}  // namespace Zov::CanDrv::Slcan
