// Classification of 32-bit error codes: the runtime error number clients are told, and
// whether a code means that a read found no answer.

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <Zov/J2534/CanDrvApiCodes.h>
#include <Zov/J2534/PassThruCodes.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// Codes first..last map to `number`, or, for a run `inOrder`, to number, number+1, ...
struct CodeRun {
    uint32_t first;
    uint32_t last;
    int64_t number;
    bool inOrder;
};

constexpr CodeRun One(uint32_t code, int64_t number) { return {code, code, number, false}; }
constexpr CodeRun Span(uint32_t first, uint32_t last, int64_t number) { return {first, last, number, false}; }
constexpr CodeRun Numbered(uint32_t first, uint32_t last, int64_t firstNumber) {
    return {first, last, firstNumber, true};
}

// Sorted by code; runs do not overlap. Every code not listed gives RT_ERROR_UNKNOWN.
constexpr CodeRun kRuntimeNumbers[] = {
    // Pass-through library.
    Span(0x1, 0x7, 18), One(0x8, 1), One(0x9, 4), Span(0xA, 0x10, 18), Span(0x11, 0x12, 8),
    Span(0x13, 0x15, 18),
    // CAN driver access library.
    One(0x10001, 4), One(0x10002, 11), One(0x10003, 9), Span(0x10004, 0x10009, 18),
    One(0x1000A, 1), One(0x1000B, 18), Span(0x1000C, 0x1000D, 1), One(0x1000E, 18),
    One(0x1000F, 12), One(0x10010, 19), One(0x10011, 1), Span(0x10012, 0x10014, 18),
    One(0x10015, 1), Span(0x10064, 0x10067, 1), One(0x10068, 18), One(0x10069, 19),
    Span(0x1006A, 0x1006B, 1), Span(0x1006C, 0x1006D, 18), One(0x100C8, 1), One(0x1012C, 18),
    Span(0x1012D, 0x1012E, 19), One(0x1012F, 9), One(0x10130, 12), Span(0x10131, 0x10132, 8),
    One(0x10133, 10),
    // ZovGD001.
    Span(0x20002, 0x20003, 7), Span(0x20004, 0x20008, 18),
    // ISO 15765 with its D-PDU API back-end (0x3001A to 0x3001F have no entry).
    Span(0x30002, 0x30003, 7), Span(0x30004, 0x30008, 18), One(0x30009, 4), One(0x3000A, 5),
    One(0x3000B, 18), Numbered(0x3000C, 0x30019, 29), Numbered(0x30020, 0x30029, 43),
    // SAE J1939.
    Span(0x40002, 0x40003, 7), Span(0x40004, 0x40009, 18), One(0x4000A, 5),
    Span(0x4000B, 0x40010, 18), Span(0x40011, 0x40012, 21), Span(0x40013, 0x40014, 7),
    Span(0x40015, 0x40017, 21),
    // Generic protocol layer.
    Span(0x50001, 0x50007, 18), One(0x50008, 4), Span(0x50009, 0x5000A, 20),
    // ZovTessel1.
    Span(0x70002, 0x70003, 7), Span(0x70004, 0x70007, 18), One(0x70008, 7),
    // Database protocol.
    One(0xA0002, 22), Span(0xA0003, 0xA0004, 7), One(0xA0006, 18),
    // ZovKw500, with the D-PDU API codes repeated.
    One(0x100003, 53), One(0x100004, 54), One(0x100005, 4), One(0x100006, 18),
    Span(0x100007, 0x100008, 7), One(0x100009, 55), Numbered(0x10000C, 0x100019, 56),
    Numbered(0x100020, 0x100029, 70),
    // ZovHolmvikKWP.
    Span(0x200001, 0x200002, 7), One(0x200003, 4), Span(0x200004, 0x200005, 18),
    // Engine and runtime core.
    Span(0x90010008, 0x90010009, 3), One(0x90020001, 13), Span(0x90030001, 0x90030004, 14),
    One(0x90030005, 15), One(0x90030007, 24), One(0x90040000, 18), One(0x90070000, 2),
    One(0x90070001, 18), One(0x90070003, 7),
    // ODX reader.
    Span(0x90100000, 0x90100002, 16), One(0x90101001, 17), Span(0x90102000, 0x90102002, 16),
    One(0x90102003, 17), One(0x90103000, 16), One(0x90103001, 17),
};

constexpr bool RunsSortedAndDisjoint() {
    for (size_t i = 0; i < std::size(kRuntimeNumbers); ++i) {
        if (kRuntimeNumbers[i].first > kRuntimeNumbers[i].last) return false;
        if (i > 0 && kRuntimeNumbers[i - 1].last >= kRuntimeNumbers[i].first) return false;
    }
    return true;
}
static_assert(RunsSortedAndDisjoint(), "the lookup below is a binary search");

constexpr size_t CodesInRuns() {
    size_t n = 0;
    for (const auto& r : kRuntimeNumbers) n += r.last - r.first + 1;
    return n;
}
static_assert(CodesInRuns() == 204);

// The read results that mean "no answer (yet)": the pass-through library's time-out and empty
// receive buffer, and the receive time-outs of the CAN driver access, ISO 15765, the generic
// protocol layer, the action library host and J1708. A transmit time-out (0x10002) is a failed
// send, never the end of the answers; the K-line and UART time-outs are failures as well.
constexpr uint32_t kTimeoutCodes[] = {
    Zov::J2534::ERR_TIMEOUT,
    Zov::J2534::ERR_BUFFER_EMPTY,
    KVADRALIB_RX_TIMEOUT,  // CAN driver
    0x30009,   // ISO 15765
    0x50008,   // generic protocol layer
    0xC0009,   // action library host
    0x500003,  // ZovJ1708: receive time-out
};

}  // namespace

int64_t CZovKVTError::fn_ConvertErrorCodes(uint32_t code) {
    const auto* end = std::end(kRuntimeNumbers);
    const auto* it = std::lower_bound(std::begin(kRuntimeNumbers), end, code,
                                      [](const CodeRun& r, uint32_t c) { return r.last < c; });
    if (it == end || code < it->first) return RT_ERROR_UNKNOWN;
    return it->inOrder ? it->number + int64_t(code - it->first) : it->number;
}

bool CZovKVTError::fn_IsTimeoutError(uint32_t code) {
    return std::find(std::begin(kTimeoutCodes), std::end(kTimeoutCodes), code) != std::end(kTimeoutCodes);
}
