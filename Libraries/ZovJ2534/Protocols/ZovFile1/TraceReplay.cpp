#include "TraceReplay.h"

#include "NetBinding.h"
#include "TraceFormat.h"

#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace Zov::File1 {
namespace {

constexpr uint32_t kWriteTimeoutMs = 1000;
// The farthest a row's time is taken from the first row's: 100 years. Rows may say thousands of
// years, which the clock's nanoseconds cannot count; such a row waits until the replay is stopped.
constexpr int64_t kLongestOffsetUs = int64_t(100) * 365 * 24 * 3600 * 1000000;

// Connects a replay channel first as `firstProtocol`, then again as CAN, and binds it to the
// entry's net. The second connect's result counts: a first that fails does not lose the entry.
uint32_t ConnectNet(CZov00132Api& api, const ReplayEntry& entry, uint32_t firstProtocol = kNetProtocolCan) {
    api.Connect(firstProtocol, kNetConnectFlags);
    if (const uint32_t result = api.Connect(kNetProtocolCan, kNetConnectFlags); result != 0) return result;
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
        auto api = MakeNetBinding(passThruFolder_);
        if (ConnectNet(*api, entry) != 0) continue;
        if (entry.protocolId == kNetProtocolJ1939) {
            // A second channel on the net, connected as J1939 and then again as plain CAN, whose
            // result counts; the entry is dropped when it cannot be made.
            auto second = MakeNetBinding(passThruFolder_);
            if (ConnectNet(*second, entry, kNetProtocolJ1939) != 0) continue;
            bindings_[i].second = std::move(second);
        }
        bindings_[i].api = std::move(api);
        any = true;
    }
    return any;
}

void TraceReplay::Run() {
    using Clock = std::chrono::steady_clock;
    // Every frame is due at its recorded time after the first row's, counted from the start of
    // the replay: gaps never add up their rounding or the time the writes take, and rows of
    // several channels keep their order in time (a LOG's relative times count per channel).
    // The start is taken again once the first frame is out, so that no later frame follows
    // it sooner than recorded however long that first write took.
    Clock::time_point start;
    bool firstSent = false;
    std::optional<int64_t> firstTime;
    std::string line;
    while (!StopRequested() && std::getline(file_, line)) {
        const std::optional<ReplayRow> row = ParseLogRow(line);
        if (!row) continue;  // a header, a comment, or no row at all
        if (!firstTime) {
            firstTime = row->time;
            start = Clock::now();
        }
        if (row->channel < 1 || row->channel > 3 || !bindings_[row->channel - 1].api) continue;
        Binding& b = bindings_[row->channel - 1];
        const std::chrono::microseconds offset(std::clamp(row->time - *firstTime, -kLongestOffsetUs, kLongestOffsetUs));
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(start + offset - Clock::now());
        if (wait.count() > 0 && SleepUnlessStopped(wait)) break;

        PASSTHRU_MSG msg{};
        msg.ProtocolID = kNetProtocolCan;
        msg.TxFlags = row->extended ? 0x100 : 0;
        Zov::Platform::StoreBE32(msg.Data, row->id);
        std::copy(row->data, row->data + row->length, msg.Data + 4);
        msg.DataSize = 4u + row->length;
        uint32_t count = 1;
        b.api->WriteMsgs(&msg, &count, kWriteTimeoutMs);
        if (!firstSent) {
            firstSent = true;
            start = std::max(start, Clock::now() - offset);
        }
    }
}

}  // namespace Zov::File1
