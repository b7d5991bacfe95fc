#pragma once
// The configuration record of the J1939 protocol library (88 bytes, little-endian), the
// J1939 NAME as the tester and ECU comparams describe it, and the PDU layout conversions
// between the ODX form (parameter group number, data) and the library's messages (parameter
// group number, priority, source, destination, data).

#include <Zov/J2534/PassThruCodes.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <array>
#include <cstdint>

inline constexpr uint32_t ZOV_PASSTHRU_PROTOCOL_J1939 = 0x10001;

// IOCTL ids of the record: the higher the id, the more option fields the library takes.
namespace J1939ConfigId {
inline constexpr uint32_t BASE = Zov::J2534::IOCTL_PROTOCOL_SETUP;
inline constexpr uint32_t CLAIM_PRESET_SA_ONLY = 0x20003;
inline constexpr uint32_t FAST_PACKET = 0x20004;
inline constexpr uint32_t ADDRESS_SHARING = 0x20005;
inline constexpr uint32_t TESTER_NAME = 0x20006;
inline constexpr uint32_t CTS_RTS = 0x20007;
inline constexpr uint32_t PRIORITY_RX_CM = 0x20008;
inline constexpr uint32_t BAM94 = 0x20009;
}  // namespace J1939ConfigId

// The nine components of a J1939 NAME, as read from their comparams (unmasked).
struct KVTJ1939NameParts {
    uint32_t identityNumber = 0;
    uint32_t manufacturerCode = 0;
    uint32_t ecuInstance = 0;
    uint32_t functionInstance = 0;
    uint32_t function = 0;
    uint32_t vehicleSystem = 0;
    uint32_t vehicleSystemInstance = 0;
    uint32_t industryGroup = 0;
    uint32_t arbitraryAddressCapable = 0;
};

// The 64-bit NAME of the components. Values are not masked to their field widths, as the
// comparams have always been combined: the identity number is OR-ed into the low half as is,
// the manufacturer code shifted as a 64-bit value, the others shifted within the high half
// (bits beyond bit 63 are lost).
uint64_t fn_BuildJ1939Name(const KVTJ1939NameParts& parts);
// The NAME field of the record: the NAME comparam's bytes OR-ed with the components' NAME,
// least significant byte first.
std::array<uint8_t, 8> fn_J1939NameBytes(const std::array<uint8_t, 8>& nameComparam, const KVTJ1939NameParts& parts);

struct KVTJ1939Config {
    static constexpr size_t SIZE = 88;

    uint8_t claimSourceAddress = 0;       // offset 0
    uint8_t claimDestinationAddress = 0;  // 1
    uint8_t silentMode = 0;               // 2
    uint8_t priority = 0;                 // 3
    uint8_t testerAddress = 0;            // 4
    std::array<uint8_t, 8> testerName{};  // 5
    uint8_t ecuAddress = 0;               // 13
    std::array<uint8_t, 8> ecuName{};     // 14
    // 22 to 40 are fixed (fn_ToBytes).
    uint32_t claimPresetSaOnly = 0;       // 44
    uint32_t fastPacketRx = 0;            // 48
    uint32_t fastPacketTx = 0;            // 52
    uint32_t txWithoutAddressClaim = 0;   // 56
    uint32_t sharedSourceAddress = 0;     // 60
    uint32_t dontUseMakerTesterName = 0;  // 64
    uint32_t findUniqueTesterName = 0;    // 68
    uint32_t txPdu1AsCtsRts = 0;          // 72
    uint32_t txPdu2AsCtsRts = 0;          // 76
    uint8_t priorityRxCm = 0;             // 80
    uint32_t bam94 = 0;                   // 84

    std::array<uint8_t, SIZE> fn_ToBytes() const;
};

// Request and response PDUs: the ODX form lacks the priority and address bytes 3 to 5 of the
// library's messages.
// Inserts three zero bytes after the parameter group number (appends them to a PDU of fewer
// than 3 bytes).
void fn_J1939InsertAddressBytes(KVTByteArray& pdu);
// Removes bytes 3 to 5 of a PDU of 6 bytes or more and leaves one of fewer than 5 bytes as it
// is. A PDU of exactly 5 bytes has no complete address bytes to remove: it is refused with
// CZovKVTErrorProtocol.
void fn_J1939RemoveAddressBytes(KVTByteArray& pdu);
