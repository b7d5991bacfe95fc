#include "EcuSimulator.h"

#include "Zov/CanDrv/ZovCanDrv.h"

#include <algorithm>
#include <chrono>

namespace Zov::EcuSim {
namespace {

using namespace std::chrono;

constexpr int32_t kPollMs = 20;           // how soon a stop is noticed while idle
constexpr int32_t kPeerTimeoutMs = 1000;  // the tester's flow control or consecutive frames

uint32_t BaudIndex(uint32_t rate) {
    for (uint32_t i = 0; i < 8; ++i)
        if (Zov::CanDrv::kBaudRates[i] == rate) return i;
    return Zov::CanDrv::kDefaultBaudIndex;
}

microseconds SeparationTime(uint8_t stmin) {
    if (stmin <= 0x7F) return milliseconds(stmin);
    if (stmin >= 0xF1 && stmin <= 0xF9) return microseconds(100 * (stmin - 0xF0));
    return milliseconds(0x7F);
}

void Wait(microseconds time) {
    const auto until = steady_clock::now() + time;
    if (time > microseconds(1500)) std::this_thread::sleep_for(time - microseconds(1000));
    while (steady_clock::now() < until) std::this_thread::yield();
}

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
        if (r == 0) r = canSetBaudrateForce(h, BaudIndex(s.baud));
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
        if (!Pause(s.fcDelayMs) || !Send({0x31, 0, 0})) return false;
    }
    return Pause(s.fcDelayMs) && Send({0x30, s.blockSize, s.stmin});
}

bool Simulator::Pause(uint32_t ms) {
    const auto until = steady_clock::now() + milliseconds(ms);
    while (!stop_ && steady_clock::now() < until) std::this_thread::sleep_for(std::min(milliseconds(5), duration_cast<milliseconds>(until - steady_clock::now()) + milliseconds(1)));
    return !stop_;
}

bool Simulator::ReceiveSegmented(const Bytes& first, Bytes& request) {
    const size_t room = table_.settings.addressByte ? 6 : 7;
    if (first.size() < room + 1) return false;
    const size_t total = size_t(first[0] & 0x0F) << 8 | first[1];
    request.assign(first.begin() + 2, first.end());
    if (!SendFlowControl()) return false;
    uint8_t expected = 1;
    uint32_t inBlock = 0;
    while (request.size() < total) {
        Bytes cf;
        if (!ReadFrame(cf, kPeerTimeoutMs)) return false;
        if (cf.empty() || (cf[0] & 0xF0) != 0x20 || (cf[0] & 0x0F) != expected) return false;
        const size_t chunk = std::min(cf.size() - 1, total - request.size());
        request.insert(request.end(), cf.begin() + 1, cf.begin() + 1 + ptrdiff_t(chunk));
        expected = (expected + 1) & 0x0F;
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
    const size_t room = table_.settings.addressByte ? 6 : 7;
    if (data.size() <= room) {
        Bytes sf{uint8_t(data.size())};
        sf.insert(sf.end(), data.begin(), data.end());
        Send(sf);
        return;
    }
    Bytes ff{uint8_t(0x10 | (data.size() >> 8)), uint8_t(data.size())};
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
            if (!ReadFrame(fc, kPeerTimeoutMs) || fc.size() < 3 || (fc[0] & 0xF0) != 0x30) return;
            if ((fc[0] & 0x0F) == 1) continue;
            if ((fc[0] & 0x0F) != 0) return;
            blockSize = fc[1];
            separation = SeparationTime(fc[2]);
            break;
        }
        for (uint32_t inBlock = 0; sent < data.size() && (blockSize == 0 || inBlock < blockSize); ++inBlock) {
            if (answer.cutAfterFrame != 0 && frameNumber == answer.cutAfterFrame) return;
            if (inBlock > 0) Wait(separation);
            if (answer.frameGapMs > 0 && !Pause(answer.frameGapMs)) return;
            const size_t chunk = std::min(room, data.size() - sent);
            ++frameNumber;
            Bytes cf{uint8_t(0x20 | (frameNumber == answer.badSeqFrame ? (sequence + 1) & 0x0F : sequence))};
            cf.insert(cf.end(), data.begin() + ptrdiff_t(sent), data.begin() + ptrdiff_t(sent + chunk));
            if (frameNumber != answer.dropFrame && !Send(cf)) return;
            sent += chunk;
            sequence = (sequence + 1) & 0x0F;
        }
    }
}

void Simulator::Run() {
    if (table_.settings.klineAddress) return RunKLine();
    while (!stop_) {
        Bytes frame;
        if (!ReadFrame(frame, kPollMs)) continue;
        const uint8_t type = frame[0] & 0xF0;
        Bytes request;
        if (type == 0x00) {
            const size_t length = frame[0] & 0x0F;
            if (length == 0 || length > frame.size() - 1) continue;
            request.assign(frame.begin() + 1, frame.begin() + 1 + ptrdiff_t(length));
        } else if (type == 0x10) {
            if (!ReceiveSegmented(frame, request)) continue;
        } else {
            continue;  // a stray flow control or consecutive frame
        }
        ++requests_;
        for (const EcuSim::Answer& answer : table_.AnswersTo(request)) Answer(answer);
    }
}

}  // namespace Zov::EcuSim
