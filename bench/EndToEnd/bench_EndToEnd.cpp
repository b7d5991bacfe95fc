// Read-data-by-identifier round trips (ReadEcuStatus, 22 F1A0, of the sample project) to the
// simulated sample ECU:
// - Engine: CZovKVTService executes the ODX service (request encoded from the database, answer
//   matched and decoded into physical values) through ZOV00132 -> ZovProt -> Zov15765 -> the
//   virtual CAN bus -> the ECU simulator.
// - IsoTpOnly: the same request written and read at the pass-through interface, so the engine's
//   own share is the difference of the two.
// - Tcp: the whole chain as a client of the runtime sees it: the request (100 with one 109 of
//   the sample project's service id) over loopback TCP to the runtime, which builds it from the
//   project, executes it through the engine and the stack and sends the decoded answer back (200,
//   201), read and checked by the client.
// - TcpWithBitTiming: the same through the whole chain with the bus's bit timing on, at 500 kbit/s
//   and 1 Mbit/s, with one client and with eight, against the wire ceiling: the round trips per
//   second that the frames of one round trip (counted by a node listening on the net) leave room
//   for on the bus.
// - IdleRuntime: the runtime with one and with eight clients' sessions open and no request, the
//   processor time it takes at rest.

#include "RoundTrips.h"
#include "SampleEcu.h"
#include "WireCeiling.h"

#include "EndToEnd/TcpChain.h"
#include "Zov/TestSupport/RuntimeFolders.h"
#include "Zov/TestSupport/TempFolder.h"

#include <Zov/J2534/ProtocolLibrary.h>
#include <Zov/J2534/ZovPassThru.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTNetBaudrateMap.h>
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>
#include <Zov/Platform/SharedLibrary.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXFile.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace EndToEndBench {
namespace {

const std::filesystem::path kSamples = ZOV_SAMPLES_DIR;
constexpr uint32_t kNet = 1;  // the sample table's net

class EngineClient : public RoundTripClient {
public:
    explicit EngineClient(const SampleEcu& ecu) : ecu_(ecu) {}
    bool Open(std::string& error) override {
        if (!ecu_.Running()) return Fail(error, "ECU: " + ecu_.Error());
        const std::string odx = (kSamples / "odx" / "DemoEcu.odx").string();
        if (uint32_t code = file_.Load(Zov::Platform::Utf8ToUtf16(odx), u"", false))
            return Fail(error, "sample database: load error " + std::to_string(code));
        service_ = file_.GetDiagLayerContainer()->GetServiceById(u"BV_DemoEcu.DS_ReadEcuStatus").Get();
        if (!service_) return Fail(error, "sample database: no ReadEcuStatus");
        // The stack lies beside this program (bin/), as in an installation.
        engine_ = std::make_unique<CZovKVTService>(Zov::Platform::ExecutableFolder());
        return RoundTrip(error);  // opens the channel and identifies the ECU variant
    }
    bool RoundTrip(std::string& error) override {
        KVTDataResponseList responses;
        CZovKVTDataStructure request;
        try {
            engine_->fn_ExecuteService(kNet, service_, &request, responses, false, false, false, nullptr);
        } catch (const CZovKVTError& e) {
            return Fail(error, "engine: " + Zov::Platform::Narrow(e.fn_GetErrorString()));
        }
        if (responses.size() != 1 || responses.front().fn_GetIsNegResponse())
            return Fail(error, "engine: no positive answer");
        return true;
    }

private:
    static bool Fail(std::string& error, std::string text) {
        error = std::move(text);
        return false;
    }
    const SampleEcu& ecu_;
    CZovODXFile file_;
    CZovODXService* service_ = nullptr;
    std::unique_ptr<CZovKVTService> engine_;
};

class IsoTpClient : public RoundTripClient {
public:
    explicit IsoTpClient(const SampleEcu& ecu) : ecu_(ecu) {}
    ~IsoTpClient() override {
        if (channel_) disconnect_(channel_);
    }
    bool Open(std::string& error) override {
        if (!ecu_.Running()) return Fail(error, "ECU: " + ecu_.Error());
        void* module = ::dlopen(ZOV00132_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!module) return Fail(error, "cannot load ZOV00132");
        auto connect = reinterpret_cast<PFN_PassThruConnect>(::dlsym(module, "PassThruConnect"));
        auto ioctl = reinterpret_cast<PFN_PassThruIoctl>(::dlsym(module, "PassThruIoctl"));
        disconnect_ = reinterpret_cast<PFN_PassThruDisconnect>(::dlsym(module, "PassThruDisconnect"));
        write_ = reinterpret_cast<PFN_PassThruWriteMsgs>(::dlsym(module, "PassThruWriteMsgs"));
        read_ = reinterpret_cast<PFN_PassThruReadMsgs>(::dlsym(module, "PassThruReadMsgs"));
        if (connect(6, 0x200, &channel_) != 0) return Fail(error, "PassThruConnect failed");
        if (ioctl(channel_, 0x20000, const_cast<char*>("Zov15765"), nullptr) != 0)
            return Fail(error, "protocol library not loaded");
        uint32_t net[2] = {kNet, 500000};
        ioctl(channel_, kProtConfigNetBaudrate, net, nullptr);
        struct {
            uint32_t parameter, value;
        } records[] = {{0x10001, 0x7E0}, {0x10002, 0x7E8}};
        struct {
            uint32_t count;
            void* records;
        } list{2, records};
        ioctl(channel_, 2, &list, nullptr);
        const uint8_t request[] = {0, 0, 7, 0xE0, 0x22, 0xF1, 0xA0};
        out_.ProtocolID = 6;
        std::memcpy(out_.Data, request, sizeof request);
        out_.DataSize = sizeof request;
        return RoundTrip(error);
    }
    bool RoundTrip(std::string& error) override {
        uint32_t n = 1;
        if (write_(channel_, &out_, &n, 1000) != 0) return Fail(error, "write failed");
        n = 1;
        // 62 F1A0 and three data bytes.
        if (read_(channel_, &in_, &n, 1000) != 0 || in_.DataSize != 6 || in_.Data[0] != 0x62)
            return Fail(error, "no answer");
        return true;
    }

private:
    static bool Fail(std::string& error, std::string text) {
        error = std::move(text);
        return false;
    }
    const SampleEcu& ecu_;
    uint32_t channel_ = 0;
    PFN_PassThruDisconnect disconnect_ = nullptr;
    PFN_PassThruWriteMsgs write_ = nullptr;
    PFN_PassThruReadMsgs read_ = nullptr;
    PASSTHRU_MSG out_{}, in_{};
};

// The runtime over loopback TCP serving the sample folders, whatever this machine's settings
// registry holds. A non-zero `baud` is entered in the runtime's net baud rate map for the sample
// net, as the internal command of that name does: it overrides the project's comparams when the
// engine opens the net.
class TcpHost {
public:
    TcpHost(const SampleEcu& ecu, uint32_t baud) : ecu_(ecu) {
        setenv("ZOV_REGISTRY", registry_.Path().c_str(), 1);
        Zov::TestSupport::SetRuntimeFolderPaths(kSamples / "odx", kSamples / "projects");
        runtime_ = std::make_unique<EndToEnd::TcpRuntime>();
        if (baud != 0) {
            CZovKVTComparamMutexGuard guard;
            ZovKVTNetBaudrateMap::fn_SetLocked(kNet, baud);
        }
    }
    bool Ready(std::string& error) const {
        if (!ecu_.Running()) error = "ECU: " + ecu_.Error();
        else if (!runtime_->Started()) error = "runtime: " + runtime_->StartError();
        return error.empty();
    }
    const EndToEnd::TcpRuntime& Runtime() const { return *runtime_; }

private:
    const SampleEcu& ecu_;
    Zov::TestSupport::TempFolder registry_;
    std::unique_ptr<EndToEnd::TcpRuntime> runtime_;
};

// One client application of the runtime: its own session (control, error and data connection).
class TcpClient : public RoundTripClient {
public:
    explicit TcpClient(const TcpHost& host) : host_(host) {}
    bool Open(std::string& error) override {
        if (!host_.Ready(error)) return false;
        session_ = std::make_unique<EndToEnd::SampleSession>(host_.Runtime());
        if (!session_->Ready()) return Fail(error, "session: " + session_->Failure());
        return RoundTrip(error);
    }
    bool RoundTrip(std::string& error) override {
        const EndToEnd::Outcome outcome = session_->Execute(EndToEnd::ServiceId(kReadEcuStatus));
        if (outcome.responses.size() != 1 || outcome.Value(kSupplyVoltageNode) != u"12.340000")
            return Fail(error, "runtime: " + EndToEnd::Describe(outcome));
        return true;
    }

private:
    static constexpr int kReadEcuStatus = 4;
    static constexpr int64_t kSupplyVoltageNode = 1004204;
    static bool Fail(std::string& error, std::string text) {
        error = std::move(text);
        return false;
    }
    const TcpHost& host_;
    std::unique_ptr<EndToEnd::SampleSession> session_;
};

void BM_Tcp(benchmark::State& state) {
    SampleEcu ecu("tcp", 500000, false);
    TcpHost host(ecu, 0);
    TcpClient client(host);
    MeasureRoundTrips(state, client);
    state.counters["goal"] = 8000;
}
BENCHMARK(BM_Tcp)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_Engine(benchmark::State& state) {
    SampleEcu ecu("engine", 500000, false);
    EngineClient client(ecu);
    MeasureRoundTrips(state, client);
}
BENCHMARK(BM_Engine)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_IsoTpOnly(benchmark::State& state) {
    SampleEcu ecu("isotp", 500000, false);
    IsoTpClient client(ecu);
    MeasureRoundTrips(state, client);
}
BENCHMARK(BM_IsoTpOnly)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Service round trips through the runtime with the bus's bit timing on: args bit rate, clients.
// The clients are applications of the one runtime, each with its own session, that all read the
// one sample ECU, as applications diagnosing the same vehicle do; the stack takes their requests
// to the ECU one after the other, so the net's one bus sets the ceiling for all of them together.
void BM_TcpWithBitTiming(benchmark::State& state) {
    const auto baud = uint32_t(state.range(0));
    const auto count = size_t(state.range(1));
    const double goalPct = baud >= 1000000 ? 90 : 95;
    SampleEcu ecu("timed" + std::to_string(baud / 1000) + "k" + std::to_string(count), baud, true);
    TcpHost host(ecu, baud);
    std::vector<std::unique_ptr<TcpClient>> clients;
    std::vector<RoundTripClient*> running;
    for (size_t i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<TcpClient>(host));
        running.push_back(clients.back().get());
    }
    std::string error;
    for (RoundTripClient* client : running)
        if (!client->Open(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    WireLoad load;
    if (!MeasureWireLoad(ecu.Net(), baud, [&](std::string& why) { return running.front()->RoundTrip(why); }, load,
                         error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double rate = MeasureConcurrentRoundTrips(state, running, 2.0);
    if (rate == 0) return;
    ReportCeiling(state, load, baud, rate, goalPct);
    // Above the wire's ceiling the frames did not take their time on the bus.
    if (rate > 1.02 * double(baud) / double(load.bits)) state.SkipWithError("the bus's bit timing is not on");
}
BENCHMARK(BM_TcpWithBitTiming)
    ->ArgNames({"bit_s", "clients"})
    ->Args({500000, 1})
    ->Args({1000000, 1})
    ->Args({500000, 8})
    ->Args({1000000, 8})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The runtime at rest with clients' sessions open (each has made one round trip, with the bus's
// bit timing on at 500 kbit/s) and no request for a while: the processor time the whole process
// takes meanwhile, which should be about none. Arg: clients.
void BM_IdleRuntime(benchmark::State& state) {
    constexpr uint32_t kBaud = 500000;
    const auto count = size_t(state.range(0));
    SampleEcu ecu("idle" + std::to_string(count), kBaud, true);
    TcpHost host(ecu, kBaud);
    std::vector<std::unique_ptr<TcpClient>> clients;
    std::string error;
    for (size_t i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<TcpClient>(host));
        if (!clients.back()->Open(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    MeasureIdle(state, 2.0);
    state.counters["clients"] = double(count);
}
BENCHMARK(BM_IdleRuntime)->ArgName("clients")->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace EndToEndBench
