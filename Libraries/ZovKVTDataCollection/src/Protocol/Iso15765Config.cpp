/*
 * Holds the ISO 15765 steps that need no binding: building the SET_CONFIG list from settings,
 * decoding CAN identifiers and framing requests. The adapter in Iso15765Prot.cpp calls them and
 * keeps the address values between calls. Wrapping and unwrapping agree only while both take the
 * prefix length from fn_Iso15765PrefixLength with the same mode.
 */
#include <Zov/KVTDataCollection/Protocol/Iso15765Config.h>

#include <Zov/Platform/ByteCodec.h>

std::vector<KVTSetConfigParam> fn_BuildIso15765ConfigList(const KVTIso15765Settings& s) {
    using namespace Iso15765Param;
    std::vector<KVTSetConfigParam> list{
        {BIT_SAMPLE_POINT, 0},
        {SYNC_JUMP_WIDTH, 0},
        {ISO15765_BS, s.blockSize},
        {ISO15765_STMIN, s.separationTime},
        {EXTENDED_ADDRESS, s.addressExtension},
        {REQUEST_ID, s.requestId},
        {RESPONSE_ID, s.responseId},
        {EXTENDED_ADDRESSING, s.addressMode},
        {IDS_29_BIT, s.ids29Bit},
        {EXACT_LENGTH_FRAMES, s.fillerHandling},
        {RECEIVE_ONLY, s.noRequest},
        // The library acts on this one at once with the identifiers stored before it, so it
        // must follow them.
        {TRANSPORT_IN_INTERFACE, s.noFlowControl},
        {RESERVED_10006, s.fixedService35},
    };
    // Unset optionals are left out of the list rather than sent as zero.
    if (s.isoTpOnly) list.push_back({SEND_SERVICE_FF, *s.isoTpOnly});
    if (s.responsePendingMs) list.push_back({RESPONSE_PENDING_MS, *s.responsePendingMs});
    if (s.responseTimeoutMs) list.push_back({RESPONSE_TIMEOUT_MS, *s.responseTimeoutMs});
    return list;
}

std::optional<uint32_t> fn_CanIdFromBytes(const uint8_t* bytes, size_t count) {
    // Checked before the loop, as count may exceed the caller's buffer. Bytes 07 E0 give 0x7E0; a
    // count of 0 gives 0.
    if (count > 4) return std::nullopt;
    uint32_t id = 0;
    for (size_t i = 0; i < count; ++i) id = id << 8 | bytes[i];
    return id;
}

size_t fn_Iso15765PrefixLength(uint32_t addressMode) { return addressMode == 0 ? 4 : 5; }

KVTByteArray fn_WrapIso15765Request(const KVTByteArray& pdu, uint32_t requestId, uint32_t addressMode,
                                    uint32_t addressExtension) {
    KVTByteArray message(fn_Iso15765PrefixLength(addressMode));
    Zov::Platform::StoreBE32(message.data(), requestId);
    // Keeps 29 identifier bits. Request 0x7E0 in mode 0 with PDU 22 F1 90 becomes 00 00 07 E0 22
    // F1 90.
    message[0] &= 0x1F;
    if (addressMode != 0) message[4] = static_cast<uint8_t>(addressExtension);
    message.insert(message.end(), pdu.begin(), pdu.end());
    return message;
}
