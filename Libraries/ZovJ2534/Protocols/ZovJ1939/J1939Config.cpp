#include "J1939Config.h"

#include "J1939Defs.h"

#include "Zov/Platform/ByteCodec.h"

namespace Zov::J1939 {

using Zov::Platform::LoadLE32;
using Zov::Platform::LoadLE64;

HandleConfig HandleConfig::Initial(uint32_t handle) {
    HandleConfig c;
    c.sourceName = uint64_t(uint8_t(handle - 1)) << 56;
    return c;
}

void HandleConfig::Apply(uint32_t id, const uint8_t* r) {
    claimSourceAddress = r[0];
    destinationByName = r[1];
    sendingRefused = r[2];
    priority = r[3];
    sourceAddress = r[4];
    sourceName = LoadLE64(r + 5);
    destinationAddress = r[13];
    destinationName = LoadLE64(r + 14);
    maxPacketsPerCts = r[22];
    for (size_t i = 0; i < 4; ++i) recordTimings[i] = LoadLE32(r + 24 + 4 * i);
    rawHeader = r[40];
    claimPresetSaOnly = id >= 0x20003 ? LoadLE32(r + 44) : 0;
    fastPacketRx = id >= 0x20004 ? LoadLE32(r + 48) : 0;
    fastPacketTx = id >= 0x20004 ? LoadLE32(r + 52) : 0;
    txWithoutAddressClaim = id >= 0x20005 ? LoadLE32(r + 56) : 0;
    shareSa = id >= 0x20005 ? LoadLE32(r + 60) : 0;
    dontUseTesterName = id >= 0x20006 ? LoadLE32(r + 64) : 0;
    findUniqueTesterName = id >= 0x20006 ? LoadLE32(r + 68) : 0;
    pdu1AsRts = id >= 0x20007 ? LoadLE32(r + 72) : 1;
    pdu2AsRts = id >= 0x20007 ? LoadLE32(r + 76) : 1;
    cmPriority = id >= 0x20008 ? r[80] : 7;
    bamForAnyDestination = id >= 0x20009 ? LoadLE32(r + 84) : 0;
    if (rawHeader == 0 && sourceAddress == kGlobalAddress) sendingRefused = 1;
}

}  // namespace Zov::J1939
