/*
 * Counts the bits one round trip puts on the bus, using a second node that listens, and derives
 * from them the highest trip rate the bit rate allows.
 */
#include "WireCeiling.h"

#include "../../Libraries/ZovCanDrv/src/FrameBits.h"

#include <Zov/CanDrv/ZovCanDrv.h>
#include <Zov/J2534/ZovCanDrvApi.h>

namespace EndToEndBench {

bool MeasureWireLoad(uint32_t net, uint32_t baud, const std::function<bool(std::string&)>& roundTrip,
                     WireLoad& load, std::string& error) {
    CZovCanDrvApi listener;
    if (listener.LoadDriver() != 0 || listener.canOpen(net, 0, 0, Zov::CanDrv::kMaxReceiveQueue, 0) != 0) {
        error = "cannot listen on the net";
        return false;
    }
    listener.canSetBaudrate(Zov::CanDrv::BaudIndexOf(baud));
    listener.canSetTimeout(0, 0);
    const bool ran = roundTrip(error);
    // The frames queued up during the trip are read only now, so the listener must be open before
    // it and its queue must hold them all. Reading goes on in batches of up to 64 until one comes
    // back empty or fails.
    load = {};
    for (;;) {
        CMSG frames[64];
        int32_t n = 64;
        if (listener.canRead(frames, &n) != 0 || n == 0) break;
        for (int32_t i = 0; i < n; ++i) {
            load.bits += Zov::CanDrv::FrameBitsOnBus(frames[i].id, frames[i].flags & Zov::CanDrv::kCanMsgExtended,
                                                     frames[i].len, frames[i].data);
            ++load.frames;
        }
    }
    listener.canClose();
    if (ran && load.frames == 0) error = "no frame seen on the net";
    return ran && load.frames != 0;
}

void ReportCeiling(benchmark::State& state, const WireLoad& load, uint32_t baud, double roundTripsPerSecond,
                   double goalPct) {
    // Needs a load for which MeasureWireLoad answered true. At 500000 bit/s, 1000 bits per trip
    // give a ceiling of 500, and 450 measured trips are 90 per cent.
    const double ceiling = double(baud) / double(load.bits);
    state.counters["wire_bits"] = double(load.bits);
    state.counters["frames"] = double(load.frames);
    state.counters["ceiling"] = ceiling;
    state.counters["share_of_ceiling_pct"] = roundTripsPerSecond / ceiling * 100.0;
    state.counters["goal_pct"] = goalPct;
}

}  // namespace EndToEndBench
