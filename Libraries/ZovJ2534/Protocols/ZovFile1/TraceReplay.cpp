#include "TraceReplay.h"

#include "NetBinding.h"
#include "TraceFormat.h"

#include "Zov/Platform/ByteCodec.h"

#include <chrono>
#include <optional>

namespace Zov::File1 {
namespace {

constexpr uint32_t kWriteTimeoutMs = 1000;
constexpr size_t kLongestLine = 4096;

uint32_t ConnectNet(CZov00132Api& api, uint32_t protocolId, const ReplayEntry& entry) {
    if (const uint32_t result = api.Connect(protocolId, kNetConnectFlags); result != 0) return result;
    return BindToNet(api, kNetIoctlBind, entry.net, entry.baudRate);
}

}  // namespace

uint32_t VirtualNetOf(uint32_t net) {
    switch (net) {
        case 0: case 22: case 73: return 30;
        case 1: case 21: case 72: return 27;
        case 74: return 33;
        case 75: return 36;
        default: return net;
    }
}

TraceReplay::~TraceReplay() = default;  // after the thread: the bindings disconnect and unload

bool TraceReplay::OpenFile(const std::string& path) {
    file_.open(path, std::ios::in | std::ios::binary);
    return file_.is_open();
}

bool TraceReplay::Connect(const std::array<ReplayEntry, 3>& entries) {
    bool any = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ReplayEntry& entry = entries[i];
        if (entry.net == 0xFFFFFFFF) continue;
        auto api = std::make_unique<CZov00132Api>();
        if (ConnectNet(*api, kNetProtocolCan, entry) != 0) continue;
        if (entry.protocolId == kNetProtocolJ1939) {
            // A second channel on the net, first connected as J1939 and then as plain CAN; the
            // entry is dropped when it cannot be made.
            auto second = std::make_unique<CZov00132Api>();
            if (second->Connect(kNetProtocolJ1939, kNetConnectFlags) != 0 ||
                ConnectNet(*second, kNetProtocolCan, entry) != 0)
                continue;
            bindings_[i].second = std::move(second);
        }
        bindings_[i].api = std::move(api);
        any = true;
    }
    return any;
}

void TraceReplay::Run() {
    using Clock = std::chrono::steady_clock;
    // Each row waits its gap after the previous row went out.
    Clock::time_point previous = Clock::now();
    std::optional<double> candumpTime;
    std::string line;
    while (!StopRequested() && std::getline(file_, line)) {
        if (line.size() > kLongestLine) continue;
        std::optional<ReplayRow> row = ParseLogRow(line);
        if (!row) row = ParseCandumpRow(line, candumpTime);
        if (!row || row->channel < 1 || row->channel > 3) continue;
        Binding& b = bindings_[row->channel - 1];
        if (!b.api) continue;
        const auto due = previous + std::chrono::milliseconds(int64_t(row->relative * 1000.0));
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now());
        if (wait.count() > 0 && SleepUnlessStopped(wait)) break;

        PASSTHRU_MSG msg{};
        msg.ProtocolID = kNetProtocolCan;
        msg.TxFlags = row->extended ? 0x100 : 0;
        Zov::Platform::StoreBE32(msg.Data, row->id);
        std::copy(row->data, row->data + row->length, msg.Data + 4);
        msg.DataSize = 4u + row->length;
        uint32_t count = 1;
        b.api->WriteMsgs(&msg, &count, kWriteTimeoutMs);
        previous = Clock::now();
    }
}

}  // namespace Zov::File1
