#pragma once
// Services 0x300 and 0x301: bus-load generators. Each one sends filler frames on a net through
// a driver channel of its own every 100 ms and corrects their number about once a second from
// the bus load the driver measures.

#include "Channel.h"
#include "WorkerThread.h"

#include <cstdint>

namespace Zov::File1 {

// Frames per 100 ms that bring a net of `bitRate` bit/s from `loadHundredths` (1/100 %) to
// `targetPercent`: 123.05 bit times per filler frame; negative when the net is above the target.
int64_t FillerFrameCount(uint32_t targetPercent, uint32_t loadHundredths, uint32_t bitRate);
// The frames per 100 ms after a correction from `loadHundredths`: `frames` plus the count above,
// never below 0 and never more than a whole idle net carries (a net whose measured load does not
// rise with the frames sent would otherwise have them grow without end).
int64_t CorrectedFillerFrameCount(int64_t frames, uint32_t targetPercent, uint32_t loadHundredths, uint32_t bitRate);
// Bit rate of a baud-rate index; 0 for indices outside the table.
uint32_t GeneratorBitRate(uint32_t baudIndex);

class BusLoadGenerator : public WorkerThread {
public:
    BusLoadGenerator(uint32_t baudIndex, uint32_t net, uint32_t targetPercent);
    ~BusLoadGenerator() override;

    // Opens the driver channel and sets its baud rate: 0, 2 (no channel) or 1 (baud rate not
    // set and `baudRequired`).
    uint32_t Open(bool baudRequired);

protected:
    void Run() override;

private:
    bool QueryLoad(uint32_t& load);

    const uint32_t baudIndex_;
    const uint32_t net_;
    const uint32_t targetPercent_;
    int32_t driverHandle_ = -1;
};

void StartBusLoad(ServiceCall& call);
void StopBusLoad(ServiceCall& call);
// Ends every generator (library unload).
void StopAllBusLoad();
// Makes the process-wide generator table (before anything that must outlive it).
void PrepareBusLoad();

}  // namespace Zov::File1
