#pragma once
// A back-end that takes whole requests from the library and does the transport itself: an
// outside interface library (SAE J2534, RP1210, D-PDU API). Handles without one use the CAN
// driver access object the layer hands in.

#include "Iso15765Config.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Zov::Platform {
class Event;
}

namespace Zov::Iso15765 {

// Process-wide: the K-Line has been woken and the ECU has accepted StartCommunication. Cleared
// when a K-Line transaction fails, so that the next request initialises again.
bool KLineInitialised();
void SetKLineInitialised(bool on);

// The outside interface software a back-end drives. An RP1210 handle still has the CAN driver
// access object of the layer to itself: the library switches the interface's own transport on it
// and closes it as a CAN driver handle's; the J2534 library and the D-PDU API take it over.
enum class BackEndKind { kDPduApi, kRp1210, kJ2534 };

class BackEnd {
public:
    virtual ~BackEnd() = default;

    virtual BackEndKind Kind() const = 0;

    // A later connect of the handle (configuration id 0x20001 again): its result, or none when the
    // handle leaves this back-end for the one of `net` (another net of the same kind).
    virtual std::optional<uint32_t> ConnectAgain(uint32_t /*net*/, uint32_t /*baudRate*/) { return 0; }
    // A SET_CONFIG list, before the library stores its values (`stored`: the values so far).
    virtual uint32_t ForwardConfig(const SConfigList& /*list*/, const HandleConfig& /*stored*/) { return 0; }
    // A DATA_RATE record of SET_CONFIG whose rate differs from the stored one, as the library walks
    // the list (before it stores the value); an error ends the walk.
    virtual uint32_t ChangeRate(uint32_t /*rate*/) { return 0; }
    // The end of SET_CONFIG: the back-end takes the handle's new configuration.
    virtual uint32_t Configure(const HandleConfig& config) = 0;
    // One request in the library's layout (CAN: 4-byte identifier, the extended address with
    // extended addressing, then the service; K-Line: the service first). The answer ends with
    // its 4-byte time stamp (least significant byte first).
    virtual uint32_t Transact(const HandleConfig& config, const uint8_t* request, uint32_t length,
                              std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs) = 0;
    // The back-end carries the K-Line requests of ISO 14230 handles; those of a back-end that does
    // not go through the CAN driver.
    virtual bool CarriesKLine() const { return false; }
    // Wakes the K-Line and starts the communication (ISO 14230 handles, back-ends that carry them).
    virtual uint32_t InitKLine(const HandleConfig& /*config*/, Platform::Event* /*retrigger*/) {
        return kUnknownProtocolId;
    }
    // The back-end wakes the K-Line on its own (the library skips its initialisation).
    virtual bool InitialisesItself() const { return false; }
    // The handle leaves the back-end.
    virtual uint32_t Close() = 0;
};

}  // namespace Zov::Iso15765
