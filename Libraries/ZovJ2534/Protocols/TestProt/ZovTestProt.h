#pragma once
// The test protocol library: a protocol library built only for tests, so that the generic
// protocol layer and the pass-through library can be driven without a real protocol. It
// answers requests from a script that the test gives it, or over the CAN bus.
//
// Configuration (PConfig):
//   0x20001  u32 net, u32 bit rate: opens the handle's CAN driver access object on the net.
//   0x20002  zero-terminated script, one rule per line:  <request> = <answer> [options]
//            request: hex bytes, or * for any request; answer: hex bytes (may be empty);
//            options: !      answer with the negative-response code (answer still valid)
//                     @<ms>  wait this long before answering; the layer's retrigger event,
//                            when it fires meanwhile, ends the wait with TESTPROT_TIMEOUT
//                     ^<ms>  while waiting, set the retrigger event every <ms> (keep-alive)
//                     ~      the wait ignores the retrigger event (a library that does not
//                            give up when the layer's time-out passes)
//                     x<n>   hand out the answer n times (several messages per request)
//                     f<n>   each fetch of the answer fails with n (decimal) instead
//            The first rule whose request matches wins; lines starting with # are comments.
//   0x20003  u32 transmit id, u32 receive id: requests without a matching rule go on the bus
//            as one frame (at most 8 bytes) and the answer is the first frame with the
//            receive id, read through the access object.
//   8        forgets the answers not yet handed out; 10 forgets the filters.
//   2        (SAE J2534 SET_CONFIG) accepted and ignored.
// Shared rules: the exported function ZovTestProt_SetSharedScript(script) sets rules that
// every handle uses after its own, for callers that cannot configure the library (the engine
// talks to it as to a real protocol library); it answers 0 for a script it cannot read.
// Answers: the full library keeps them for POnServiceResponse (time stamp = request count);
// the minimal variant (no POnServiceResponse, no filters) writes each answer into the
// request's answer area followed by a 4-byte time stamp.

#include <cstdint>

inline constexpr uint32_t kTestProtFamily = 12;
inline constexpr uint32_t TESTPROT_NEG_RESPONSE = 0xC0001;
inline constexpr uint32_t TESTPROT_UNKNOWN_CONFIG = 0xC0002;
inline constexpr uint32_t TESTPROT_NOT_CONNECTED = 0xC0003;
inline constexpr uint32_t TESTPROT_TIMEOUT = 0xC0004;
inline constexpr uint32_t TESTPROT_BAD_ARGUMENT = 0xC0005;
inline constexpr uint32_t TESTPROT_NO_ANSWER = 0xC0006;
inline constexpr uint32_t TESTPROT_BAD_HANDLE = 0xC0007;
inline constexpr uint32_t kTestProtConfigBusIds = 0x20003;
// How long a bus exchange waits for its answer, in ms (one uint32_t; 0: the request's time-out).
inline constexpr uint32_t kTestProtConfigBusReadMs = 0x20004;

using PFN_ZovTestProt_SetSharedScript = int (*)(const char* script);
using PFN_ZovTestProt_RequestThread = int64_t (*)(uint32_t handle);
using PFN_ZovTestProt_RequestsRunning = uint32_t (*)();
