/*
 * Puts artificial load on CAN nets with threads that send batches of identical frames and adjust
 * the batch size to the measured load. StartBusLoad opens a driver channel, enters the generator
 * under the lowest free number of the calling channel and then starts its thread; StopBusLoad
 * finds it again by that number. The process-wide table is shared between service calls and
 * guarded by its lock, but opening a driver channel and waiting for a thread happen outside the
 * lock. The destructor closes the driver channel once neither table nor thread holds the
 * generator.
 */
#include "BusLoadGenerator.h"

#include "CanDriverLink.h"

#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Zov::File1 {
namespace {

constexpr uint32_t kBitRates[] = {1000000, 800000, 500000, 250000, 125000, 100000, 50000, 20000};
constexpr uint32_t kMaxGenerators = 8;
constexpr auto kSendPeriod = std::chrono::milliseconds(100);
constexpr uint32_t kPassesPerCorrection = 10;
constexpr auto kBusLoadStopTimeout = std::chrono::milliseconds(3000);

enum Result : uint32_t { kStarted = 0, kBaudNotSet = 1, kBadTargetOrNoChannel = 2, kNoFreeNumber = 4 };

CMSG FillerFrame() {
    CMSG f{};
    f.id = 1;
    f.len = 8;
    const uint8_t pattern[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    std::copy(std::begin(pattern), std::end(pattern), f.data);
    return f;
}

// The generators of each channel by number. Every channel has its own map (not only the
// first eight handles).
struct GeneratorTable {
    std::mutex lock;
    std::map<const Channel*, std::map<uint8_t, std::shared_ptr<BusLoadGenerator>>> byChannel;
};

GeneratorTable& Table() {
    static GeneratorTable table;
    return table;
}

}  // namespace

// Index 2 gives 500000, index 8 is past the table and gives 0, which makes every frame count 0.
uint32_t GeneratorBitRate(uint32_t baudIndex) { return baudIndex < std::size(kBitRates) ? kBitRates[baudIndex] : 0; }

int64_t FillerFrameCount(uint32_t targetPercent, uint32_t loadHundredths, uint32_t bitRate) {
    // For 50 % on an idle net of 500000 bit/s, d is 5000 and t is 2031 frames a second, so 203 per
    // 100 ms. Both the cast and the division cut towards zero.
    const int64_t d = int64_t(100) * targetPercent - int64_t(loadHundredths);
    const int64_t t = int64_t(double(d) * 0.01 * double(bitRate) * 100.0 * (1.0 / 1230500.0));
    return t / 10;
}

int64_t CorrectedFillerFrameCount(int64_t frames, uint32_t targetPercent, uint32_t loadHundredths, uint32_t bitRate) {
    const int64_t most = std::max<int64_t>(FillerFrameCount(100, 0, bitRate), 0);
    // With 203 frames sent at a target of 50 % and 60 % measured at 500000 bit/s, the difference
    // is -40 and 163 remain. The upper limit there is 406.
    return std::clamp<int64_t>(frames + FillerFrameCount(targetPercent, loadHundredths, bitRate), 0, most);
}

BusLoadGenerator::BusLoadGenerator(uint32_t baudIndex, uint32_t net, uint32_t targetPercent)
    : baudIndex_(baudIndex), net_(net), targetPercent_(targetPercent) {}

BusLoadGenerator::~BusLoadGenerator() {
    // Runs after the thread has ended (it holds the object while it runs).
    if (driverHandle_ >= 0)
        if (const auto close = CanDriverLink::Get().close) close(driverHandle_);
}

uint32_t BusLoadGenerator::Open(bool baudRequired) {
    const CanDriverLink& driver = CanDriverLink::Get();
    int32_t handle = -1;
    if (!driver.open || driver.open(net_, 0, 0, 4000, 4000, "BusloadGenerator", nullptr, nullptr, &handle) != 0)
        return kBadTargetOrNoChannel;
    // Kept even if the baud rate then fails, so that the destructor still closes the channel.
    driverHandle_ = handle;
    const bool baudSet = driver.setBaudrate && driver.setBaudrate(handle, baudIndex_) == 0;
    return !baudSet && baudRequired ? kBaudNotSet : kStarted;
}

bool BusLoadGenerator::QueryLoad(uint32_t& load) {
    const auto busLoad = CanDriverLink::Get().busLoad;
    uint8_t record[Zov::CanDrv::kBusloadRecordSize] = {};
    if (!busLoad || busLoad(driverHandle_, record) != 0) return false;
    load = Zov::Platform::LoadLE32(record + Zov::CanDrv::kBusloadOffset);
    return true;
}

void BusLoadGenerator::Run() {
    const auto send = CanDriverLink::Get().send;
    const uint32_t bitRate = GeneratorBitRate(baudIndex_);
    uint32_t load = 0;
    // If this first query fails, load stays 0 and the count is worked out as for an idle net.
    QueryLoad(load);
    int64_t n = CorrectedFillerFrameCount(0, targetPercent_, load, bitRate);
    std::vector<CMSG> frames(size_t(n), FillerFrame());
    for (uint32_t pass = 0; !StopRequested(); ++pass) {
        if (!frames.empty() && send) {
            // Set anew for each pass, since the driver gets a pointer to it and may change it.
            int32_t count = int32_t(frames.size());
            send(driverHandle_, frames.data(), &count);  // a failed send is tried again next pass
        }
        if (SleepUnlessStopped(kSendPeriod)) break;
        // A failed query leaves the count as it is.
        if (pass % kPassesPerCorrection == kPassesPerCorrection - 1 && QueryLoad(load)) {
            // The measured load includes the generator's own frames, so the difference is added to
            // the present count rather than replacing it.
            n = CorrectedFillerFrameCount(n, targetPercent_, load, bitRate);
            frames.assign(size_t(n), FillerFrame());
        }
    }
}

void StartBusLoad(ServiceCall& call) {
    const uint8_t* b = call.body.data();  // the service's 10 bytes are there (minimum length)
    const uint32_t baudIndex = b[0];
    const uint32_t net = Zov::Platform::LoadLE32(b + 1);
    // Read as signed, so that 0xFFFFFFFF is -1 and is refused like any target outside 0 to 100.
    const int32_t target = int32_t(Zov::Platform::LoadLE32(b + 5));
    const bool baudRequired = b[9] == 1;

    uint32_t result = kStarted;
    uint8_t number = 0;
    std::shared_ptr<BusLoadGenerator> generator;
    if (target < 0 || target > 100) {
        result = kBadTargetOrNoChannel;
    } else {
        generator = std::make_shared<BusLoadGenerator>(baudIndex, net, uint32_t(target));
        result = generator->Open(baudRequired);
        GeneratorTable& table = Table();
        std::lock_guard guard(table.lock);
        auto& generators = table.byChannel[&call.channel];
        number = 0;
        while (number < kMaxGenerators && generators.count(number)) ++number;
        // A full table overrides the result of Open, and the answer then carries the number 8.
        if (number == kMaxGenerators) result = kNoFreeNumber;
        // Only a generator that opened properly takes up its number; after a failure the number in
        // the answer remains free.
        if (result == kStarted) generators[number] = generator;
    }
    call.answer.U32(call.id);
    call.answer.U32(result);
    call.answer.U8(number);
    call.answer.U32(0);
    if (result == kStarted)
        generator->Start();
    // Otherwise the generator goes here, closing its driver channel.
}

void StopBusLoad(ServiceCall& call) {
    const uint8_t number = call.body[0];
    std::shared_ptr<BusLoadGenerator> generator;
    {
        GeneratorTable& table = Table();
        std::lock_guard guard(table.lock);
        auto channel = table.byChannel.find(&call.channel);
        if (channel != table.byChannel.end()) {
            if (auto found = channel->second.find(number); found != channel->second.end()) {
                // Moved out under the lock and stopped after it, so that a wait of up to 3 seconds
                // does not hold up other channels. The number is free again from here on.
                generator = std::move(found->second);
                channel->second.erase(found);
            }
        }
    }
    if (generator) generator->Stop(kBusLoadStopTimeout);
    call.answer.U32(call.id);
    call.answer.U32(generator ? 0 : 3);
    call.answer.U32(0);
}

// The first call constructs the static table. Statics are destroyed in reverse order of
// construction, so those completed later go before it.
void PrepareBusLoad() { Table(); }

void StopAllBusLoad() {
    std::vector<std::shared_ptr<BusLoadGenerator>> all;
    {
        GeneratorTable& table = Table();
        std::lock_guard guard(table.lock);
        for (auto& [channel, generators] : table.byChannel)
            for (auto& [number, generator] : generators) all.push_back(std::move(generator));
        table.byChannel.clear();
    }
    // Stopped one after another, each with its own timeout, so the waits can add up.
    for (auto& generator : all) generator->Stop(kBusLoadStopTimeout);
}

}  // namespace Zov::File1
