// J1939 library speed: a 1785-byte request-to-send transfer (255 packets, a clear to send
// every 16) from the library to a node on a virtual net, without bit timing; messages per
// second.

#include "J1939Node.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Event.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void BM_Rts1785(benchmark::State& state) {
    const std::string domain = "j1939bench" + std::to_string(getpid());
    setenv("ZOV_CANDRV_DOMAIN", domain.c_str(), 1);
    unsetenv("ZOV_CANDRV_BIT_TIMING");
    void* module = ::dlopen(ZOVJ1939_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        state.SkipWithError("library");
        return;
    }
    auto config = reinterpret_cast<PFN_PConfig>(::dlsym(module, kPConfigName));
    auto request = reinterpret_cast<PFN_POnServiceRequest>(::dlsym(module, kPOnServiceRequestName));
    auto close = reinterpret_cast<PFN_PClose>(::dlsym(module, kPCloseName));

    J1939Sim::NodeOptions options;
    options.net = 11;
    options.baudIndex = 2;
    J1939Sim::Node node(options);
    std::string error;
    if (!node.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    CZovCanDrvApi can;
    can.LoadDriver();
    uint32_t connect[2] = {11, 500000};
    std::array<uint8_t, 88> record{};
    record[3] = 6;
    record[4] = 0x80;
    record[22] = 16;
    record[40] = 1;  // raw header: priority and addresses from each request
    if (config(1, 0x10001, kProtConfigNetBaudrate, connect, nullptr, &can) ||
        config(1, 0x10001, 0x20009, record.data(), nullptr, &can)) {
        state.SkipWithError("configuration");
        return;
    }
    // From the null address (no claim needed), to the node.
    std::vector<uint8_t> message{0x00, 0xEF, 0x00, 6, 0xFE, 0x00};
    for (size_t i = 0; i < 1785; ++i) message.push_back(uint8_t(i));
    Zov::Platform::Event retrigger;
    uint8_t answer[4];
    J1939Sim::Message received;
    for (auto _ : state) {
        uint32_t length = sizeof answer;
        if (request(1, message.data(), uint32_t(message.size()), answer, &length, &can, &retrigger, 5000) ||
            !node.NextMessage(received, std::chrono::seconds(5))) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    close(1, &can);
    node.Stop();
}
BENCHMARK(BM_Rts1785)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
