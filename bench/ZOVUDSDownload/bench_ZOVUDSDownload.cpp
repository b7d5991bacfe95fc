// Flashes a 1 MiB image through the session (download action) onto a minimal ECU on the virtual
// bus with bit timing at 500 kbit/s, and compares the time taken with the wire time of every
// frame both sides sent (counted with the bus's own bit count): the ceiling, as each frame
// reaches its receiver when its end of frame is through.

#include "ActionRecords.h"
#include "CanDriverLibrary.h"
#include "FenrowProtocol.h"
#include "FrameBits.h"

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/TestSupport/TempFolder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace Zov::UdsDownload;
constexpr uint32_t kNet = 5;
constexpr uint32_t kBaud = 500000;
constexpr uint8_t kEcuAddress = 0x10;
// The ECU announces this name in its address claim, and the session's parameters carry the same
// one at offset 0, so both sides must keep using this constant.
constexpr uint64_t kEcuName = 0x00A0000000005678ull;
constexpr uint8_t kOwnAddress = 0xF1;
constexpr uint64_t kOwnName = 0x8000000000001234ull;

// An ECU that claims its address and takes RequestDownload, TransferData and RequestTransferExit.
class BenchEcu {
  public:
    BenchEcu() {
        canOpen(kNet, 0, 0, 0, 0, "bench-ecu", nullptr, nullptr, &handle_);
        canSetBaudrateForce(handle_, BaudIndexFor(kBaud));
        canSetTimeout(handle_, 0, 20);
        // Started last, because Run uses the handle at once and needs the bit rate and timeouts
        // already set.
        thread_ = std::thread([this] { Run(); });
    }
    ~BenchEcu() {
        // The order matters: Run sees the flag after its current canRead, the join waits for that,
        // and only then may the handle be closed under it.
        stop_ = true;
        thread_.join();
        canClose(handle_);
    }
    uint64_t Bits() const { return bits_; }
    uint64_t Frames() const { return frames_; }
    // Called from the benchmark's thread while Run may be adding, which is why both counters are
    // atomic.
    void ResetCount() {
        bits_ = 0;
        frames_ = 0;
    }

  private:
    void Send(uint32_t id, const uint8_t* data, uint8_t len) {
        CMSG m{};
        m.id = id;
        m.len = len;
        m.flags = Zov::CanDrv::kCanMsgExtended;
        std::copy(data, data + len, m.data);
        int32_t n = 1;
        canSend(handle_, &m, &n);
        // Sent frames are counted here and received ones in Run, so the sum covers both directions
        // of the transfer.
        Count(m);
    }
    void Count(const CMSG& m) {
        bits_ += Zov::CanDrv::FrameBitsOnBus(m.id, true, m.len, m.data);
        ++frames_;
    }
    void SendDiag(uint8_t target, std::initializer_list<uint8_t> bytes) {
        uint8_t d[8];
        // Unused bytes stay 0xCC, and the frame is always sent with 8 bytes, so even a two-byte
        // answer costs a full frame on the wire. The caller's bytes must not exceed 8.
        std::fill(d, d + 8, 0xCC);
        std::copy(bytes.begin(), bytes.end(), d);
        Send(MakeId(0x18000000, kTypePhysical, target, kEcuAddress), d, 8);
    }
    void Answer(uint8_t target) {
        // The first byte of each answer is its single-frame length, followed by the request's
        // service id plus 0x40. For 0x34, the 0x40 after 0x74 announces four length bytes, here
        // 0x1000, a block length of 4096. Other services get the negative answer 0x7F with code
        // 0x11, service not supported.
        switch (request_[0]) {
            case 0x34: SendDiag(target, {0x06, 0x74, 0x40, 0x00, 0x00, 0x10, 0x00}); break;
            case 0x36: SendDiag(target, {0x02, 0x76, request_[1]}); break;
            case 0x37: SendDiag(target, {0x01, 0x77}); break;
            case 0x31: SendDiag(target, {0x05, 0x71, request_[1], request_[2], request_[3], 0x00}); break;
            default:
                fprintf(stderr, "unexpected request %zu bytes: %02X %02X\n", request_.size(), request_[0], request_.size() > 1 ? request_[1] : 0);
                SendDiag(target, {0x03, 0x7F, request_[0], 0x11});
                break;
        }
    }
    void Run() {
        while (!stop_) {
            CMSG m{};
            int32_t n = 1;
            if (canRead(handle_, &m, &n) != 0 || n != 1) continue;
            // Counted before any filtering, since a frame takes bus time whether or not this ECU
            // acts on it.
            Count(m);
            const uint8_t type = IdType(m.id);
            // A request with 0xEE in its second byte asks for the address claim. It is answered to
            // the global address with the name, low byte first, before the target check below, so
            // the request's target does not matter.
            if (type == kTypeRequest && m.len >= 3 && m.data[1] == 0xEE) {
                uint8_t d[8];
                Zov::Platform::StoreLE64(d, kEcuName);
                Send(MakeId(0x18000000, kTypeAddressClaim, kGlobalAddress, kEcuAddress), d, 8);
                continue;
            }
            if (type != kTypePhysical || IdTarget(m.id) != kEcuAddress) continue;
            const uint8_t pci = m.data[0] >> 4, tester = IdSource(m.id);
            if (pci == 0) {
                request_.assign(m.data + 1, m.data + 1 + (m.data[0] & 0x0F));
                Answer(tester);
            } else if (pci == 1) {
                // The length has 12 bits: 0x12 0x34 means 0x234, or 564 bytes. Six come with this
                // frame, and the other 558 need 80 consecutive frames, the last carrying 5.
                expected_ = size_t(m.data[0] & 0x0F) << 8 | m.data[1];
                request_.assign(m.data + 2, m.data + 8);
                // Flow control: continue, with block size 0 and separation time 0, so the sender
                // may send all the rest without pausing or waiting for another one.
                SendDiag(tester, {0x30, 0x00, 0x00});
            } else if (pci == 2 && !request_.empty()) {
                // Limits the copy to what is still due, so the padding of the last frame does not
                // end up in the request.
                const size_t take = std::min<size_t>(7, expected_ - request_.size());
                request_.insert(request_.end(), m.data + 1, m.data + 1 + take);
                if (request_.size() == expected_) Answer(tester);
            }
        }
    }

    int32_t handle_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> bits_{0}, frames_{0};
    // Touched only by the ECU's thread, through Run and Answer, so it needs no lock.
    std::vector<uint8_t> request_;
    size_t expected_ = 0;
    std::thread thread_;
};

void BM_Flash1MiB(benchmark::State& state) {
    // Both variables must be set before the ECU or the session opens the bus; the process id keeps
    // parallel runs on separate domains.
    setenv("ZOV_CANDRV_DOMAIN", ("udsbench" + std::to_string(getpid())).c_str(), 1);
    setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);
    const Zov::TestSupport::TempFolder temp("zov-bench-flash");
    const auto path = temp / "image.bin";
    {
        std::vector<char> image(1 << 20);
        // As 31 is odd, the pattern runs through all 256 byte values before it repeats: 7, 38, 69
        // and so on.
        for (size_t i = 0; i < image.size(); ++i) image[i] = char(i * 31 + 7);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the session reads it.
        std::ofstream(path, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    }
    const std::string p8 = path.string();
    const std::u16string p16(p8.begin(), p8.end());

    CanDriverLibrary driver;
    if (driver.Bind() != CanDriverLibrary::kBound) {
        state.SkipWithError("CAN driver not bound");
        return;
    }
    CanAccess access;
    // Only a pointer is kept, so the driver must outlive the session; being declared first, it is
    // destroyed last.
    access.driver = &driver.Api();
    BenchEcu ecu;
    CFenrowProtocol session(access);
    uint8_t params[ActionCommParams::kSize] = {};
    Zov::Platform::StoreLE64(params + 0, kEcuName);
    Zov::Platform::StoreLE64(params + 8, ~0ull);
    params[16] = 0xFE;
    // The fields are packed without alignment: this name fills offsets 17 to 24 and the own
    // address follows at 25.
    Zov::Platform::StoreLE64(params + 17, kOwnName);
    params[25] = kOwnAddress;
    params[32] = 0xAA;
    params[33] = 1;  // padding on
    Zov::Platform::StoreLE32(params + 39, 0x18DA0000);
    // Opens the channel and claims the address before the timed runs.
    session.Action(4, nullptr, kBaud, kNet, 1, ActionCommParams::kSize, params, 0, nullptr);

    uint8_t download[7] = {0xFF, 0, 0, 0, 0, 0, 0x80};  // no alignment, no erase
    double flashSeconds = 0, wireSeconds = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        // Drops the frames of the address claim and of the previous download, so the wire time
        // belongs to this run alone.
        ecu.ResetCount();
        const auto start = std::chrono::steady_clock::now();
        const int32_t r = session.Action(1, p16.c_str(), kBaud, kNet, 2000, ActionCommParams::kSize, params, 7, download);
        const auto end = std::chrono::steady_clock::now();
        if (r != 0) {
            state.SkipWithError(("download failed: " + std::to_string(r)).c_str());
            break;
        }
        flashSeconds += std::chrono::duration<double>(end - start).count();
        // Bits divided by bit/s give seconds: 5,000,000 bits take 10 s at 500 kbit/s.
        wireSeconds += double(ecu.Bits()) / kBaud;
        frames += ecu.Frames();
    }
    const double n = double(state.iterations());
    if (n == 0) return;
    state.counters["flash_s"] = flashSeconds / n;
    state.counters["wire_s"] = wireSeconds / n;
    // The two figures are reciprocal: 12.5 s of flashing for 10 s on the wire gives a ratio of
    // 1.25 and a share of 80 per cent.
    state.counters["ratio"] = flashSeconds / wireSeconds;
    state.counters["share_of_ceiling_pct"] = wireSeconds / flashSeconds * 100.0;
    state.counters["frames"] = double(frames) / n;
}
BENCHMARK(BM_Flash1MiB)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
