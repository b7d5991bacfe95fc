/*
 * Builds a handle's starting configuration and later overwrites it from a decoded configuration
 * record.
 */
#include "J1939Config.h"

#include "J1939Defs.h"

#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <optional>

namespace Zov::J1939 {

using Zov::Platform::LoadLE64;

HandleConfig HandleConfig::Initial(uint32_t handle) {
    HandleConfig c;
    // Handle 3 gives 0x0200000000000000. The value is widened before the shift because shifting a
    // 32-bit integer by 56 is undefined.
    c.sourceName = uint64_t(uint8_t(handle - 1)) << 56;
    return c;
}

bool HandleConfig::Apply(uint32_t id, std::span<const uint8_t, J2534::J1939Record::kSize> record) {
    const std::optional<J2534::J1939Record::Fields> r = J2534::J1939Record::Read(id, record);
    // The record is decoded in full before the first assignment, so a refused id leaves the
    // previous settings intact.
    if (!r) return false;
    claimSourceAddress = r->claimSourceAddress;
    destinationByName = r->claimDestinationAddress;
    sendingRefused = r->silentMode;
    priority = r->priority;
    sourceAddress = r->testerAddress;
    sourceName = LoadLE64(r->testerName.data());
    destinationAddress = r->ecuAddress;
    destinationName = LoadLE64(r->ecuName.data());
    maxPacketsPerCts = r->maxPacketsPerCts;
    std::copy(r->timings.begin(), r->timings.end(), recordTimings);
    rawHeader = r->rawHeader;
    claimPresetSaOnly = r->claimPresetSaOnly;
    fastPacketRx = r->fastPacketRx;
    fastPacketTx = r->fastPacketTx;
    txWithoutAddressClaim = r->txWithoutAddressClaim;
    shareSa = r->sharedSourceAddress;
    dontUseTesterName = r->dontUseMakerTesterName;
    findUniqueTesterName = r->findUniqueTesterName;
    pdu1AsRts = r->txPdu1AsCtsRts;
    pdu2AsRts = r->txPdu2AsCtsRts;
    cmPriority = r->priorityRxCm;
    bamForAnyDestination = r->bam94;
    // The global address cannot identify a single sender, so with rawHeader 0 a source of 255
    // refuses sending even if the record's silentMode is 0. This has to follow the assignments
    // above, which would otherwise overwrite it.
    if (rawHeader == 0 && sourceAddress == kGlobalAddress) sendingRefused = 1;
    return true;
}

}  // namespace Zov::J1939
