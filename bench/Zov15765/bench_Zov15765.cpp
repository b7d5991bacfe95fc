// ISO 15765 library speed: a 4095-byte transfer against the wire ceiling of its frames with the
// virtual bus's bit timing at 500 kbit/s and 1 Mbit/s (a request, and an answer with the library's
// or the CAN interface's flow control), and single-frame round trips through the
// whole stack (pass-through library -> protocol layer -> ISO 15765 library -> bus -> ECU
// simulator), without bit timing and with it at 500 kbit/s and 1 Mbit/s against the wire
// ceiling. With bit timing a frame reaches its receiver when its end of frame is through.

#include "EcuSimulator.h"

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/J2534/ZovPassThru.h"
#include "Zov/Platform/Event.h"
#include "../../Libraries/ZovCanDrv/src/FrameBits.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct SConfig {
    uint32_t parameter, value;
};
struct SConfigList {
    uint32_t count;
    SConfig* records;
};

std::unique_ptr<Zov::EcuSim::Simulator> StartEcu(uint32_t net, const std::string& rules) {
    std::string error;
    auto table = Zov::EcuSim::ParseTable(rules, error);
    if (!table) return nullptr;
    table->settings.net = net;
    auto ecu = std::make_unique<Zov::EcuSim::Simulator>(std::move(*table));
    if (!ecu->Start(error)) return nullptr;
    return ecu;
}

void UseDomain(const char* kind, bool bitTiming) {
    setenv("ZOV_CANDRV_DOMAIN", (std::string("bench15765") + kind + std::to_string(getpid())).c_str(), 1);
    if (bitTiming) setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);
    else unsetenv("ZOV_CANDRV_BIT_TIMING");
}

// One handle of the ISO 15765 library on a bit-timed net (request 7E0, response 7E8, no
// padding, 2 s time-outs) and a listener that sees every frame on that net from its start.
class BitTimedHandle {
public:
    BitTimedHandle(uint32_t net, uint32_t baud) : baud_(baud) {
        void* module = ::dlopen(ZOV15765_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        config_ = reinterpret_cast<PFN_PConfig>(::dlsym(module, kPConfigName));
        request_ = reinterpret_cast<PFN_POnServiceRequest>(::dlsym(module, kPOnServiceRequestName));
        close_ = reinterpret_cast<PFN_PClose>(::dlsym(module, kPCloseName));
        can_.LoadDriver();
        listener_.LoadDriver();
        listener_.canOpen(net, 0, 0, Zov::CanDrv::kMaxReceiveQueue, 0);
        listener_.canSetBaudrate(Zov::CanDrv::BaudIndexOf(baud));
        listener_.canSetTimeout(0, 0);
        uint32_t netAndBaud[2] = {net, baud};
        config_(1, 6, kProtConfigNetBaudrate, netAndBaud, nullptr, &can_);
        can_.canSetTimeout(0, 2000);
        can_.canSetTimeout(1, 2000);
    }
    ~BitTimedHandle() { close_(1, &can_); }

    // SET_CONFIG with the identifiers and `more`: the library's answer.
    uint32_t Configure(std::vector<SConfig> more = {}) {
        std::vector<SConfig> records{{30, 0}, {31, 0}, {0x10001, 0x7E0}, {0x10002, 0x7E8}, {0x10005, 0}};
        records.insert(records.end(), more.begin(), more.end());
        SConfigList list{uint32_t(records.size()), records.data()};
        return config_(1, 6, kProtConfigSetConfig, &list, nullptr, &can_);
    }

    // One request and its answer (its length in Answered()): the library's result.
    uint32_t Exchange(Bytes& message) {
        return request_(1, message.data(), uint32_t(message.size()), answer_.data(), &length_, &can_, &retrigger_,
                        2000);
    }
    uint32_t Answered() const { return length_; }

    // Repeats the exchange of `message`, which went once since the start, for the benchmark's
    // iterations, against the wire ceiling of the frames that first exchange put on the bus.
    void RepeatAgainstTheWire(benchmark::State& state, Bytes& message, const char* failure) {
        const uint64_t bits = WireBitsSeen();
        const double ceilingSeconds = double(bits) / double(baud_);
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            if (Exchange(message)) {
                state.SkipWithError(failure);
                break;
            }
        }
        const double measured = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                                double(state.iterations());
        state.counters["wire_bits"] = double(bits);
        state.counters["ceiling_ms"] = ceilingSeconds * 1000.0;
        state.counters["transfer_ms"] = measured * 1000.0;
        state.counters["share_of_ceiling_pct"] = ceilingSeconds / measured * 100.0;
        state.counters["goal_pct"] = 95;
    }

private:
    // The bits on the wire of every frame the listener has received since it opened; closes it.
    uint64_t WireBitsSeen() {
        uint64_t bits = 0;
        for (;;) {
            CMSG frames[256];
            int32_t n = 256;
            if (listener_.canRead(frames, &n) != 0 || n == 0) break;
            for (int32_t i = 0; i < n; ++i)
                bits += Zov::CanDrv::FrameBitsOnBus(frames[i].id, frames[i].flags & Zov::CanDrv::kCanMsgExtended,
                                                    frames[i].len, frames[i].data);
        }
        listener_.canClose();
        return bits;
    }

    uint32_t baud_;
    PFN_PConfig config_ = nullptr;
    PFN_POnServiceRequest request_ = nullptr;
    PFN_PClose close_ = nullptr;
    CZovCanDrvApi can_, listener_;
    Zov::Platform::Event retrigger_;
    Bytes answer_ = Bytes(kProtResponseCapacity);
    uint32_t length_ = 0;
};

void BM_Transfer4095WithBitTiming(benchmark::State& state) {
    UseDomain("wire", true);
    const uint32_t baud = uint32_t(state.range(0));
    const uint32_t kNet = baud == 1000000 ? 24 : 21;
    auto ecu = StartEcu(kNet, "set baud " + std::to_string(baud) + "\n36* = 7601\n");
    BitTimedHandle handle(kNet, baud);
    if (uint32_t r = handle.Configure()) {
        state.SkipWithError(("configuration failed: " + std::to_string(r)).c_str());
        return;
    }
    Bytes message{0, 0, 7, 0xE0, 0x36};
    message.resize(4 + 4095, 0x5A);
    if (uint32_t r = handle.Exchange(message)) {
        state.SkipWithError(("transfer failed: " + std::to_string(r)).c_str());
        return;
    }
    handle.RepeatAgainstTheWire(state, message, "transfer failed");
}
BENCHMARK(BM_Transfer4095WithBitTiming)
    ->Arg(500000)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The same 4095 bytes as the ECU's answer to a single-frame request, its flow control sent by
// the library (SET_CONFIG 0x10009 = 0) or by the CAN interface (0x10009 = 1), against the wire
// ceiling of the exchange's frames.
void BM_Answer4095WithBitTiming(benchmark::State& state) {
    const uint32_t baud = uint32_t(state.range(0));
    const bool byInterface = state.range(1) != 0;
    UseDomain(byInterface ? "answerif" : "answer", true);
    const uint32_t kNet = baud == 1000000 ? 26 : 25;
    std::string answer = "62F1A0";
    for (int i = 3; i < 4095; ++i) answer += "5A";
    auto ecu = StartEcu(kNet, "set baud " + std::to_string(baud) + "\n22F1A0 = " + answer + "\n");
    if (!ecu) {
        state.SkipWithError("ECU simulator");
        return;
    }
    BitTimedHandle handle(kNet, baud);
    if (uint32_t r = handle.Configure({{0x10009, byInterface ? 1u : 0u}})) {
        state.SkipWithError(("configuration failed: " + std::to_string(r)).c_str());
        return;
    }
    Bytes message{0, 0, 7, 0xE0, 0x22, 0xF1, 0xA0};
    if (uint32_t r = handle.Exchange(message)) {
        state.SkipWithError(("exchange failed: " + std::to_string(r)).c_str());
        return;
    }
    if (handle.Answered() != 4095) {
        state.SkipWithError("the answer is not whole");
        return;
    }
    handle.RepeatAgainstTheWire(state, message, "exchange failed");
}
BENCHMARK(BM_Answer4095WithBitTiming)
    ->ArgNames({"baud", "interface_fc"})
    ->Args({500000, 0})
    ->Args({500000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Voluntary context switches of the process so far: each is a thread that went to sleep and
// had to be woken, the hand-offs that the round trips pay for.
double VoluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_nvcsw);
}

// Single-frame request/answer round trips (3E 00 -> 7E 00) through the pass-through library.
// Without bit timing the rate is the stack's own; with it, the rate is set against the wire
// ceiling: the bus carries one request and one answer frame per round trip.
void RoundTrips(benchmark::State& state, bool bitTiming, uint32_t baud, uint32_t net, double goal) {
    UseDomain(bitTiming ? "stacktimed" : "stack", bitTiming);
    void* module = ::dlopen(ZOV00132_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto connect = reinterpret_cast<PFN_PassThruConnect>(::dlsym(module, "PassThruConnect"));
    auto disconnect = reinterpret_cast<PFN_PassThruDisconnect>(::dlsym(module, "PassThruDisconnect"));
    auto ioctl = reinterpret_cast<PFN_PassThruIoctl>(::dlsym(module, "PassThruIoctl"));
    auto write = reinterpret_cast<PFN_PassThruWriteMsgs>(::dlsym(module, "PassThruWriteMsgs"));
    auto read = reinterpret_cast<PFN_PassThruReadMsgs>(::dlsym(module, "PassThruReadMsgs"));
    auto ecu = StartEcu(net, "set baud " + std::to_string(baud) + "\n3E00 = 7E00\n");
    if (!ecu) {
        state.SkipWithError("ECU simulator");
        return;
    }
    uint32_t channel = 0;
    connect(6, 0x200, &channel);
    ioctl(channel, 0x20000, const_cast<char*>("Zov15765"), nullptr);
    uint32_t netBaud[2] = {net, baud};
    ioctl(channel, kProtConfigNetBaudrate, netBaud, nullptr);
    SConfig records[] = {{0x10001, 0x7E0}, {0x10002, 0x7E8}};
    SConfigList list{2, records};
    ioctl(channel, 2, &list, nullptr);
    PASSTHRU_MSG out{}, in{};
    out.ProtocolID = 6;
    const uint8_t tester[] = {0, 0, 7, 0xE0, 0x3E, 0x00};
    std::memcpy(out.Data, tester, sizeof tester);
    out.DataSize = sizeof tester;
    const double switchesBefore = VoluntarySwitches();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        uint32_t n = 1;
        if (write(channel, &out, &n, 1000) != 0) {
            state.SkipWithError("write failed");
            break;
        }
        n = 1;
        if (read(channel, &in, &n, 1000) != 0 || in.DataSize != 2) {
            state.SkipWithError("read failed");
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double switches = VoluntarySwitches() - switchesBefore;
    disconnect(channel);
    ecu.reset();
    const double trips = double(state.iterations());
    if (trips == 0) return;
    state.counters["round_trips"] = benchmark::Counter(trips, benchmark::Counter::kIsRate);
    state.counters["switches_per_trip"] = switches / trips;
    if (bitTiming) {
        // Request 02 3E 00 and answer 02 7E 00, as the stack sends them (exact length).
        const uint8_t request[] = {0x02, 0x3E, 0x00}, answer[] = {0x02, 0x7E, 0x00};
        const double bits = double(Zov::CanDrv::FrameBitsOnBus(0x7E0, false, 3, request) +
                                   Zov::CanDrv::FrameBitsOnBus(0x7E8, false, 3, answer));
        const double ceiling = double(baud) / bits;
        state.counters["ceiling_per_s"] = ceiling;
        state.counters["share_of_ceiling_pct"] = trips / seconds / ceiling * 100.0;
    }
    state.counters["goal"] = goal;
}

void BM_RoundTripsThroughTheStack(benchmark::State& state) { RoundTrips(state, false, 500000, 22, 20000); }
BENCHMARK(BM_RoundTripsThroughTheStack)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Goal in percent of the wire ceiling: 95 at 500 kbit/s, 90 at 1 Mbit/s.
void BM_RoundTripsWithBitTiming(benchmark::State& state) {
    const uint32_t baud = uint32_t(state.range(0));
    RoundTrips(state, true, baud, baud == 1000000 ? 24 : 23, baud == 1000000 ? 90 : 95);
}
BENCHMARK(BM_RoundTripsWithBitTiming)->Arg(500000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
