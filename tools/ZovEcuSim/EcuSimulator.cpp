#include "EcuSimulator.h"

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/J2534/IsoTp.h"

#include <algorithm>
#include <chrono>

namespace Zov::EcuSim {
namespace {

using namespace std::chrono;
namespace IsoTp = Zov::J2534::IsoTp;
using IsoTp::FlowStatus;
using IsoTp::FrameType;

constexpr int32_t kPollMs = 20;           // how soon a stop is noticed while idle
constexpr int32_t kPeerTimeoutMs = 1000;  // the tester's flow control or consecutive frames

}  // namespace

Simulator::Simulator(Table table) : table_(std::move(table)) {}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start(std::string& error) {
    const Settings& s = table_.settings;
    int32_t h = 0;
    int32_t r = canOpen(s.net, 0, 0, 0, 0, "ZovEcuSim", "", nullptr, &h);
    if (s.klineAddress) {
        const bool klineRate = s.baud >= Zov::CanDrv::kMinKLineBaud && s.baud <= Zov::CanDrv::kMaxKLineBaud;
        const uint32_t listen[16] = {Zov::CanDrv::kInstructionKLine, Zov::CanDrv::kKLineListen};
        if (r == 0) r = canSetBaudrateForce(h, klineRate ? s.baud : Zov::CanDrv::kDefaultKLineBaud);
        if (r == 0) r = canInstruction(h, listen);
    } else {
        if (r == 0) r = canSetBaudrateForce(h, Zov::CanDrv::BaudIndexOf(s.baud));
        if (r == 0) r = canSetFilterMode(h, Zov::CanDrv::kFilterModeRange);
        if (r == 0) r = canSetFilterJ2534(h, 1, s.rxId, s.rxId);
    }
    if (r != 0) {
        if (h) canClose(h);
        error = "cannot open net " + std::to_string(s.net) + " (driver result " + std::to_string(r) + ")";
        return false;
    }
    handle_ = h;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Simulator::Stop() {
    stop_ = true;
    if (handle_) canBreakcanRead(handle_);
    if (thread_.joinable()) thread_.join();
    if (handle_) canClose(handle_);
    handle_ = 0;
}

bool Simulator::ReadFrame(Bytes& payload, int32_t timeoutMs) {
    if (timeoutMs != timeoutMs_) {
        canSetTimeout(handle_, 0, timeoutMs);
        timeoutMs_ = timeoutMs;
    }
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    while (!stop_) {
        CMSG frame{};
        int32_t count = 1;
        if (canRead(handle_, &frame, &count) != 0 || count != 1) {
            if (steady_clock::now() >= deadline) return false;
            continue;  // a read broken early
        }
        const size_t skip = table_.settings.addressByte ? 1 : 0;
        const size_t len = std::min<size_t>(frame.len & 0x0F, 8);
        if (len <= skip) continue;
        payload.assign(frame.data + skip, frame.data + len);
        return true;
    }
    return false;
}

bool Simulator::Send(const Bytes& payload) {
    const Settings& s = table_.settings;
    CMSG frame{};
    frame.id = s.txId;
    frame.flags = s.ids29 ? Zov::CanDrv::kCanMsgExtended : 0;
    size_t at = 0;
    if (s.addressByte) frame.data[at++] = *s.addressByte;
    for (uint8_t b : payload) frame.data[at++] = b;
    if (s.padding) {
        std::fill(frame.data + at, frame.data + 8, *s.padding);
        at = 8;
    }
    frame.len = uint8_t(at);
    int32_t count = 1;
    return canSend(handle_, &frame, &count) == 0;
}

bool Simulator::SendFlowControl() {
    const Settings& s = table_.settings;
    for (uint32_t i = 0; i < s.fcWaits; ++i) {
        if (!Pause(s.fcDelayMs) || !Send({IsoTp::FlowControlPci(FlowStatus::kWait), 0, 0})) return false;
    }
    return Pause(s.fcDelayMs) && Send({IsoTp::FlowControlPci(FlowStatus::kContinue), s.blockSize, s.stmin});
}

bool Simulator::Pause(uint32_t ms) {
    const auto until = steady_clock::now() + milliseconds(ms);
    while (!stop_ && steady_clock::now() < until) std::this_thread::sleep_for(std::min(milliseconds(5), duration_cast<milliseconds>(until - steady_clock::now()) + milliseconds(1)));
    return !stop_;
}

size_t Simulator::SingleFrameRoom() const {
    return IsoTp::kMaxSingleFrameLength - (table_.settings.addressByte ? 1 : 0);
}

bool Simulator::ReceiveSegmented(const Bytes& first, Bytes& request) {
    const size_t room = SingleFrameRoom();
    if (first.size() < room + 1) return false;
    const size_t total = IsoTp::FirstFrameLength(first[0], first[1]);
    request.assign(first.begin() + 2, first.end());
    if (!SendFlowControl()) return false;
    uint8_t expected = 1;
    uint32_t inBlock = 0;
    while (request.size() < total) {
        Bytes cf;
        if (!ReadFrame(cf, kPeerTimeoutMs)) return false;
        if (cf.empty() || IsoTp::TypeOf(cf[0]) != FrameType::kConsecutive || IsoTp::SequenceNumber(cf[0]) != expected)
            return false;
        const size_t chunk = std::min(cf.size() - 1, total - request.size());
        request.insert(request.end(), cf.begin() + 1, cf.begin() + 1 + ptrdiff_t(chunk));
        expected = IsoTp::NextSequence(expected);
        if (request.size() < total && table_.settings.blockSize && ++inBlock == table_.settings.blockSize) {
            inBlock = 0;
            if (!SendFlowControl()) return false;
        }
    }
    request.resize(total);
    return true;
}

void Simulator::Answer(const EcuSim::Answer& answer) {
    if (!Pause(answer.delayMs) || answer.silent) return;
    const Bytes& data = answer.data;
    const size_t room = SingleFrameRoom();
    if (data.size() <= room) {
        Bytes sf{IsoTp::SingleFramePci(uint32_t(data.size()))};
        sf.insert(sf.end(), data.begin(), data.end());
        Send(sf);
        return;
    }
    const auto firstPci = IsoTp::FirstFramePci(uint32_t(data.size()));
    Bytes ff(firstPci.begin(), firstPci.end());
    size_t sent = room - 1;
    ff.insert(ff.end(), data.begin(), data.begin() + ptrdiff_t(sent));
    if (!Send(ff)) return;
    uint8_t sequence = 1;
    uint32_t frameNumber = 0;
    while (sent < data.size()) {
        // The tester's flow control: continue, wait (read on) or anything else (give up).
        Bytes fc;
        uint8_t blockSize = 0;
        microseconds separation{};
        for (;;) {
            if (!ReadFrame(fc, kPeerTimeoutMs) || fc.size() < 3 || IsoTp::TypeOf(fc[0]) != FrameType::kFlowControl)
                return;
            if (IsoTp::FlowStatusOf(fc[0]) == FlowStatus::kWait) continue;
            if (IsoTp::FlowStatusOf(fc[0]) != FlowStatus::kContinue) return;
            blockSize = fc[1];
            separation = IsoTp::SeparationTime(fc[2]);
            break;
        }
        for (uint32_t inBlock = 0; sent < data.size() && (blockSize == 0 || inBlock < blockSize); ++inBlock) {
            if (answer.cutAfterFrame != 0 && frameNumber == answer.cutAfterFrame) return;
            if (inBlock > 0) IsoTp::WaitSeparation(separation);
            if (answer.frameGapMs > 0 && !Pause(answer.frameGapMs)) return;
            const size_t chunk = std::min(room, data.size() - sent);
            ++frameNumber;
            const uint8_t number = frameNumber == answer.badSeqFrame ? IsoTp::NextSequence(sequence) : sequence;
            Bytes cf{IsoTp::ConsecutiveFramePci(number)};
            cf.insert(cf.end(), data.begin() + ptrdiff_t(sent), data.begin() + ptrdiff_t(sent + chunk));
            if (frameNumber != answer.dropFrame && !Send(cf)) return;
            sent += chunk;
            sequence = IsoTp::NextSequence(sequence);
        }
    }
}

void Simulator::Run() {
    if (table_.settings.klineAddress) return RunKLine();
    while (!stop_) {
        Bytes frame;
        if (!ReadFrame(frame, kPollMs)) continue;
        const FrameType type = IsoTp::TypeOf(frame[0]);
        Bytes request;
        if (type == FrameType::kSingle) {
            const size_t length = IsoTp::SingleFrameLength(frame[0]);
            if (length == 0 || length > frame.size() - 1) continue;
            request.assign(frame.begin() + 1, frame.begin() + 1 + ptrdiff_t(length));
        } else if (type == FrameType::kFirst) {
            if (!ReceiveSegmented(frame, request)) continue;
        } else {
            continue;  // a stray flow control or consecutive frame
        }
        ++requests_;
        for (const EcuSim::Answer& answer : table_.AnswersTo(request)) Answer(answer);
    }
}

}  // namespace Zov::EcuSim
