#pragma once
// What the ISO 15765 adapter hands the ISO 15765 protocol library: the SET_CONFIG parameter
// list (applied by the library pair by pair, so its order is fixed) and the message layout of
// requests (CAN identifier, optional extended address byte, then the PDU).

#include <Zov/J2534/Iso15765Params.h>
#include <Zov/J2534/PassThruCodes.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// One (parameter id, value) pair and the list header of SAE J2534 SET_CONFIG (IOCTL 2). Both
// cross the C interface of the pass-through library as they are laid out here.
struct KVTSetConfigParam {
    uint32_t Parameter = 0;
    uint32_t Value = 0;
    friend bool operator==(const KVTSetConfigParam&, const KVTSetConfigParam&) = default;
};
struct KVTSetConfigList {
    uint32_t NumOfParams = 0;
    KVTSetConfigParam* ConfigPtr = nullptr;
};
static_assert(sizeof(KVTSetConfigParam) == 8, "SET_CONFIG pairs are two 32-bit numbers");

inline constexpr uint32_t ZOV_PASSTHRU_IOCTL_SET_CONFIG = Zov::J2534::IOCTL_SET_CONFIG;

// The parameter ids (Iso15765Param) are the library's own, in <Zov/J2534/Iso15765Params.h>.

// The values one configuration sends.
struct KVTIso15765Settings {
    uint32_t blockSize = 0;
    uint32_t separationTime = 0;
    uint32_t addressExtension = 0;
    uint32_t requestId = 0;
    uint32_t responseId = 0;
    uint32_t addressMode = 0;  // non-zero: extended addressing
    uint32_t ids29Bit = 0;
    uint32_t fillerHandling = 0;
    uint32_t noRequest = 0;
    uint32_t noFlowControl = 0;
    uint32_t fixedService35 = 0;
    std::optional<uint32_t> isoTpOnly;  // appended as a 14th pair only when set
    // P2*max in ms, the wait for the answer after each "response pending"; appended after them
    // only when the comparam spec gives it (the library's default otherwise).
    std::optional<uint32_t> responsePendingMs;
    std::optional<uint32_t> responseTimeoutMs;  // P2max in ms, sent with P2*
};

// The 13 pairs in the library's order, then the ISO-TP-only, P2* and P2 pairs when set.
std::vector<KVTSetConfigParam> fn_BuildIso15765ConfigList(const KVTIso15765Settings& settings);

// The identifier of an ODX CAN-id comparam: its bytes, most significant first. An empty value
// gives 0; more than 4 bytes do not form an identifier (nullopt).
std::optional<uint32_t> fn_CanIdFromBytes(const uint8_t* bytes, size_t count);

// How many bytes precede the PDU in a request message: the 4 identifier bytes and, with
// extended addressing, the address byte.
size_t fn_Iso15765PrefixLength(uint32_t addressMode);
// The request message: the identifier most significant byte first (its first byte limited to
// the 29 identifier bits), the low byte of the address extension with extended addressing,
// then the PDU.
KVTByteArray fn_WrapIso15765Request(const KVTByteArray& pdu, uint32_t requestId, uint32_t addressMode,
                                    uint32_t addressExtension);
