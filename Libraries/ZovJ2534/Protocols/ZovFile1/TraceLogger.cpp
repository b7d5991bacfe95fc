#include "TraceLogger.h"

#include "NetBinding.h"

#include "Zov/J2534/PassThruCodes.h"
#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

namespace Zov::File1 {
namespace {

// Frames were lost before these; the ones read are valid.
constexpr uint32_t kReadOverflow = Zov::J2534::ERR_BUFFER_OVERFLOW;
constexpr uint32_t kDrainPasses = 1000;  // at most 20000 frames after a stop
constexpr size_t kQueueHigh = 120;
// Frames a queue holds before rows go out even ahead of a channel that is never read empty.
constexpr size_t kQueueMost = 10 * kQueueHigh;
constexpr auto kIdlePause = std::chrono::milliseconds(10);

// Now on the clock the driver stamps frames with: the machine's monotonic clock (steady_clock),
// in 100 us units.
uint64_t NowStamp() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count()) /
           100000u;
}

// The full stamp of a frame's 32-bit stamp (which wraps every five days), read at `now`: frames
// are at most a few seconds old when read.
uint64_t WidenStamp(uint32_t stamp, uint64_t now) { return now - int64_t(int32_t(uint32_t(now) - stamp)); }

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

uint32_t ChannelNumberOfNet(uint32_t net, uint32_t fallback) {
    switch (net) {
        case 0: case 21: case 72: case 168: return 1;
        case 1: case 22: case 73: case 169: return 2;
        case 74: case 171: return 3;
        case 75: case 172: return 4;
        default: return fallback;
    }
}

}  // namespace

TraceLogger::~TraceLogger() { Close(); }

bool TraceLogger::Open(const TraceLoggerOptions& options) {
    Close();
    options_ = options;
    const std::tm local = LocalNow();
    std::string name = options.path;
    if (options.addDate) name += FileNameStamp(local);
    name += options.format == TraceFormat::Asc ? ".asc" : ".log";

    std::error_code ec;
    const bool existed = std::filesystem::exists(name, ec);
    std::lock_guard guard(lock_);
    using Mode = Zov::Platform::File::Mode;
    if (file_.Open(name, options.append ? Mode::Append : Mode::Write)) return false;
    writeFailed_ = false;
    std::string start;
    if (options.append && existed)
        start = options.format == TraceFormat::Asc ? AscTriggerBlockBegin(local) : std::string();
    else if (options.format == TraceFormat::Asc)
        start = AscHeader(options.banner, options.comment, local, options.absoluteTimes);
    else
        start = LogHeader(options.banner, options.comment, local);
    if (!WriteWhole(start)) {
        // No trace without its start: a file made here goes again.
        (void)file_.Close();
        if (!existed) std::filesystem::remove(name, ec);
        return false;
    }

    fileName_ = name;
    startStamp_ = NowStamp();
    settledTime_ = 0;
    rowCounter_ = 1;
    rowWritten_ = false;
    lastWrittenTime_ = 0;
    return true;
}

void TraceLogger::AddChannel(const TraceChannelEntry& entry) {
    Binding b;
    b.entry = entry;
    b.channelNumber = ChannelNumberOfNet(entry.net, uint32_t(bindings_.size() + 1));
    b.api = MakeNetBinding(passThruFolder_);
    // Failures are not reported: a channel that cannot read yields no rows.
    if (b.api->Connect(kNetProtocolRawCan, kNetConnectFlags) == 0) {
        BindToNet(*b.api, kNetIoctlBindWithEcho, entry.net, entry.baudRate);
        auto filter = Zov::J2534::RawCan::PassEveryFrameRecord();
        b.api->Ioctl(Zov::J2534::RawCan::kIoctlSetFilterRecord, filter.data(), nullptr);
    }
    bindings_.push_back(std::move(b));
}

void TraceLogger::SendAddressClaimRequest(const TraceChannelEntry& entry) {
    // The J1939 request for the address-claimed group (0x00EE00) from the null address to all
    // nodes, on a channel of its own, so that every node on the net shows up in the trace.
    const std::unique_ptr<CZov00132Api> binding = MakeNetBinding(passThruFolder_);
    CZov00132Api& request = *binding;
    if (request.Connect(kNetProtocolCan, kNetConnectFlags) != 0) return;
    if (BindToNet(request, kNetIoctlBind, entry.net, entry.baudRate) != 0) return;
    PASSTHRU_MSG msg{};
    msg.ProtocolID = kNetProtocolCan;
    msg.TxFlags = 0x100;
    const uint8_t data[7] = {0x18, 0xEA, 0xFF, 0xFE, 0x00, 0xEE, 0x00};
    std::copy(std::begin(data), std::end(data), msg.Data);
    msg.DataSize = sizeof data;
    uint32_t count = 1;
    request.WriteMsgs(&msg, &count, 1500);
}

void TraceLogger::Run() {
    // Also for an entry whose own channel did not connect: the request goes out on its own one.
    for (const Binding& b : bindings_)
        if (b.entry.protocolId == kNetProtocolJ1939) SendAddressClaimRequest(b.entry);
    while (!StopRequested()) {
        // A frame stamped before the pass began is in its channel's queue by then: once every
        // channel has been read empty in the pass, all such frames are queued.
        const uint64_t passStart = NowStamp();
        uint32_t read = 0;
        bool drained = true;
        for (Binding& b : bindings_) {
            const uint32_t n = Poll(b);
            read += n;
            drained = drained && n < kFramesPerPass;
        }
        if (drained) Settle(passStart);
        if (read == 0 && SleepUnlessStopped(kIdlePause)) break;
    }
    // Frames that arrived before the stop still belong to the trace.
    for (Binding& b : bindings_)
        for (uint32_t pass = 0; pass < kDrainPasses && Poll(b) == kFramesPerPass; ++pass) {
        }
    for (Binding& b : bindings_) b.api->Disconnect();
}

uint32_t TraceLogger::Poll(Binding& b) {
    if (b.api->fn_GetChannelId() == 0) return 0;
    // Up to 20 frames in one read: what has arrived comes at once, the wait is 1 ms at most.
    uint32_t count = kFramesPerPass;
    const uint32_t result = b.api->ReadMsgs(readBuffer_.data(), &count, 1);
    if (result != 0 && result != kReadOverflow) return 0;
    count = std::min(count, kFramesPerPass);
    const uint64_t now = NowStamp();  // after the read: no frame read is stamped later
    for (uint32_t i = 0; i < count; ++i) {
        const PASSTHRU_MSG& msg = readBuffer_[i];
        if (msg.DataSize < 13) continue;
        // The driver's receive time, against the one start of every channel: frames of all
        // nets compare, whichever channel is read first.
        TraceFrame frame;
        frame.absolute = SinceStart(WidenStamp(msg.Timestamp, now));
        frame.relative = b.framesRead ? std::max(frame.absolute - b.lastTime, 0.0) : 0.0;
        frame.transmitted = msg.Data[5] == 1;
        frame.id = Zov::Platform::LoadLE32(msg.Data + 8);
        frame.length = std::min<uint8_t>(msg.Data[12], 8);
        const uint32_t carried = std::min<uint32_t>(frame.length, msg.DataSize - 13);
        std::copy(msg.Data + 13, msg.Data + 13 + carried, frame.data);
        SetFrameTexts(frame, options_.format, b.channelNumber, msg.Data[6] == 1);
        b.framesRead++;
        b.lastTime = frame.absolute;
        Queue(std::move(frame));
    }
    return count;
}

void TraceLogger::Queue(TraceFrame frame) {
    std::lock_guard guard(lock_);
    // Behind every queued frame of the same time: rows keep the order they were read in.
    auto at = std::upper_bound(queue_.begin(), queue_.end(), frame.absolute,
                               [](double time, const TraceFrame& queued) { return time < queued.absolute; });
    queue_.insert(at, std::move(frame));
    if (queue_.size() >= kQueueHigh) FlushSettled();
    ++rowCounter_;
}

void TraceLogger::Settle(uint64_t stamp) {
    std::lock_guard guard(lock_);
    settledTime_ = SinceStart(stamp);
    if (queue_.size() >= kQueueHigh) FlushSettled();
}

void TraceLogger::FlushSettled() {
    // Two thirds go out, but none that a frame still unread on another channel would precede.
    size_t count = 4 * queue_.size() / 6;
    if (queue_.size() < kQueueMost) {
        const auto settled = std::lower_bound(queue_.begin(), queue_.end(), settledTime_,
                                              [](const TraceFrame& queued, double time) { return queued.absolute < time; });
        count = std::min(count, size_t(settled - queue_.begin()));
    }
    Flush(count);
}

double TraceLogger::SinceStart(uint64_t stamp) const {
    return stamp > startStamp_ ? double(stamp - startStamp_) * 0.0001 : 0.0;
}

void TraceLogger::Flush(size_t count) {
    count = std::min(count, queue_.size());
    if (file_.IsOpen() && !writeFailed_) {
        std::string rows;
        for (size_t i = 0; i < count; ++i) {
            TraceFrame& f = queue_[i];
            if (options_.format == TraceFormat::Asc) {
                if (!rowWritten_) lastWrittenTime_ = f.absolute;
                rowWritten_ = true;
                f.relative = f.absolute - lastWrittenTime_;
                lastWrittenTime_ = f.absolute;
                rows += AscRow(f, options_.absoluteTimes);
            } else {
                // Every row of one write carries the counter as it stands.
                rows += LogRow(rowCounter_, f);
            }
        }
        WriteWhole(rows);
    }
    queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(count));
}

bool TraceLogger::WriteWhole(std::string_view text) {
    if (writeFailed_) return false;
    if (text.empty()) return true;
    uint64_t before = 0;
    const bool sized = !file_.Size(before);
    if (!file_.Write(text)) return true;
    // A full disk, say: the rows that did not fit are lost, and a part of one must not stay as
    // if it were a row.
    if (sized) (void)file_.Truncate(before);
    writeFailed_ = true;
    return false;
}

bool TraceLogger::Close() {
    std::lock_guard guard(lock_);
    if (!file_.IsOpen()) return !writeFailed_;
    Flush(queue_.size());
    if (options_.format == TraceFormat::Asc) WriteWhole(kAscTriggerBlockEnd);
    if (file_.Close()) writeFailed_ = true;
    return !writeFailed_;
}

}  // namespace Zov::File1
