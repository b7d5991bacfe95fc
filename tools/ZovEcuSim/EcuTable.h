#pragma once
// The ECU simulator's answer table, read from plain text. One entry a line, '#' starts a comment:
//
//   set <name> <value>        node settings (below)
//   <request hex>[*] [!uses=<n>] = <answer>[, <answer>...]
//
// The request matches the whole UDS request, or with '*' every request that begins with it.
// With `!uses=<n>` the entry answers only the first n requests it matches; later ones go on to
// the next entry that matches (an ECU that answers a repeated request otherwise, e.g. once it
// has finished what the first one started).
// Each answer is `[@<ms>] <hex>` (sent after a pause of <ms> since the previous one), or `-`
// for silence. Hex may contain spaces. The answers go out in order, so a list also gives what
// real ECUs send besides the answer: "response pending" first, an answer for another service or
// identifier, an extra answer after it. Answer modifiers (to test a tester's error handling):
// `!times=<n>` sends the answer n times, each after its pause (n response pending answers);
// `!drop=<n>` leaves out the n-th consecutive frame, `!seq=<n>` sends the n-th with a wrong
// sequence number, `!cut=<n>` stops after the n-th (an answer cut off), `!gap=<ms>` pauses
// before each consecutive frame (an ECU slower than the tester asks; a test can stop it in the
// middle of an answer). For example:
//   3101FF00 = @40 7F3178 !times=3, @40 7101FF00 00    three pending answers 40 ms apart, then the result
//   22F190 = 7F2E78, @20 62F190 31 32                  a stray pending answer, then the answer
// A request no entry matches is answered 7F <service> 11.
//
// Settings: net <n> (virtual CAN net, default 1), baud <bit/s> (500000), rx <hex id> (request
// identifier, 7E0), tx <hex id> (response identifier, 7E8), ids29 <0|1>, ext <hex byte|none>
// (address byte in front of every frame, extended/mixed addressing), bs <n> and stmin <hex
// byte> (the node's own flow control), pad <hex byte|exact> (fill of short frames, default
// exact-length frames), fcdelay <ms> (pause before each flow control), fcwait <n> (wait frames
// before each flow control that lets the tester go on).
//
// K-Line: `set kline <hex address>` makes the node an ECU of that address on the virtual K-Line
// of its net (KWP 2000 frames with a length byte, ISO 14230-2; baud then in bit/s, default
// 10400). It answers StartCommunication (81) only after a wake-up of the line (its table's
// entry for 81, else C1 EF 8F) and other requests only once the communication was started.
// The answer modifier `!sum=<n>` adds n to the answer frame's checksum.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zov::EcuSim {

using Bytes = std::vector<uint8_t>;

struct Settings {
    uint32_t net = 1;
    uint32_t baud = 500000;
    uint32_t rxId = 0x7E0;
    uint32_t txId = 0x7E8;
    bool ids29 = false;
    std::optional<uint8_t> addressByte;
    uint8_t blockSize = 0;
    uint8_t stmin = 0;
    std::optional<uint8_t> padding;
    uint32_t fcDelayMs = 0;
    uint32_t fcWaits = 0;
    std::optional<uint8_t> klineAddress;  // set: a K-Line ECU of this address
};

struct Answer {
    uint32_t delayMs = 0;
    bool silent = false;
    Bytes data;
    uint32_t dropFrame = 0;     // 1-based consecutive frame to leave out, 0 none
    uint32_t badSeqFrame = 0;   // 1-based consecutive frame with a wrong sequence number, 0 none
    uint32_t cutAfterFrame = 0; // 1-based consecutive frame after which the answer stops, 0 none
    uint32_t frameGapMs = 0;    // pause before each consecutive frame, beyond the tester's STmin
    uint8_t checksumOffset = 0; // K-Line: added to the frame's checksum
};

struct Rule {
    Bytes request;
    bool prefix = false;
    uint32_t uses = 0;  // requests it answers, 0 without limit
    uint32_t used = 0;  // requests it answered
    std::vector<Answer> answers;
};

struct Table {
    Settings settings;
    std::vector<Rule> rules;

    // The answers to a request (the first matching rule that is not used up, which counts the
    // use), or the negative response.
    std::vector<Answer> AnswersTo(const Bytes& request);
};

// Parses a table; on failure answers nothing and sets `error` to the line and what is wrong.
std::optional<Table> ParseTable(std::string_view text, std::string& error);

}  // namespace Zov::EcuSim
