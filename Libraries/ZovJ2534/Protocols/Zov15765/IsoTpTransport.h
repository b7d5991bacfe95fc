#pragma once
// ISO 15765-2 transport of one request over the CAN driver access object: single frame, or
// first frame + consecutive frames under the ECU's flow control; the answer reassembled with
// this library's own flow control (or the interface's, while its transport is on: 0x10009 = 1),
// followed by the time stamp (u32 LE, 100 us units) of the last frame.

#include "Iso15765Config.h"

#include "Zov/IsoTp/IsoTp.h"

#include <cstdint>
#include <vector>

class IZovCanDrvApi;
namespace Zov::Platform {
class Event;
}

namespace Zov::Iso15765 {

// Longest request or answer an ISO-TP first frame can announce.
inline constexpr uint32_t kMaxIsoTpLength = Zov::J2534::IsoTp::kMaxLength;
// Wait frames (flow status 1) accepted in a row before giving up.
inline constexpr uint32_t kMaxWaitFrames = 16;

struct TransactionInput {
    const HandleConfig& config;
    bool responseIdPrefix = false;
    // The caller's time-out (0: none): it gives up when this passes without a sign of life from
    // the library. Each wait for a frame is P2: the configuration's, else the driver's receive
    // time-out, or this value where the driver's reads wait until broken (as after the protocol
    // layer's receive setting).
    uint32_t timeoutMs = 0;
};

// Runs one transaction. `request`: 4-byte request identifier (MSB first), the extended
// address with extended addressing, then the service id and data. `answer` receives the
// response (or the negative response with kNegResponse) followed by the time stamp.
// `receiveFilter`: the handle's current receive filter, the response identifier that the
// driver's filter was last set for (0: none), which the transaction keeps up to date.
uint32_t RunTransaction(const TransactionInput& in, const uint8_t* request, uint32_t requestLength,
                        std::vector<uint8_t>& answer, IZovCanDrvApi* can, Zov::Platform::Event* retrigger,
                        uint32_t& receiveFilter);

}  // namespace Zov::Iso15765
