#pragma once
// Test support: a private set of virtual nets per test process, the bound CAN driver, and a
// scripted node on the virtual bus that answers address-claim requests with its own claim and
// hands every other frame it receives to the test.

#include "CanChannel.h"
#include "CanDriverLibrary.h"

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/Platform/ByteCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Zov::UdsDownload::Test {

using namespace std::chrono_literals;

constexpr uint32_t kNet = 3;
constexpr uint32_t kBaud = 500000;

inline void UsePrivateBus() {
    setenv("ZOV_CANDRV_DOMAIN", ("uds" + std::to_string(getpid())).c_str(), 1);
    unsetenv("ZOV_CANDRV_BIT_TIMING");
}

class ScriptedPeer {
  public:
    ScriptedPeer(uint8_t address, uint64_t name, bool claims = true) : address_(address), name_(name), claims_(claims) {
        EXPECT_EQ(canOpen(kNet, 0, 0, 0, 0, "peer", nullptr, nullptr, &handle_), 0);
        EXPECT_EQ(canSetBaudrateForce(handle_, BaudIndexFor(kBaud)), 0);
        EXPECT_EQ(canSetTimeout(handle_, 0, 20), 0);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        thread_.join();
        canClose(handle_);
    }

    uint8_t Address() const { return address_; }
    uint64_t Name() const { return name_; }

    void Send(uint32_t id, std::vector<uint8_t> data) {
        CMSG m = Frame(id, data);
        int32_t n = 1;
        EXPECT_EQ(canSend(handle_, &m, &n), 0);
    }
    // A diagnostic frame from this node to `target`, padded to 8 bytes.
    void SendDiag(uint8_t target, std::vector<uint8_t> data, uint8_t type = kTypePhysical, bool pad = true) {
        if (pad) data.resize(8, 0xCC);
        Send(MakeId(0x18000000, type, target, address_), std::move(data));
    }
    // Padded physical diagnostic frames to `target` in one call to the driver: they reach every
    // receiver at once, as frames sent back to back come in faster than a reader is scheduled.
    void SendDiagBurst(uint8_t target, const std::vector<std::vector<uint8_t>>& frames) {
        std::vector<CMSG> burst;
        for (std::vector<uint8_t> data : frames) {
            data.resize(8, 0xCC);
            burst.push_back(Frame(MakeId(0x18000000, kTypePhysical, target, address_), data));
        }
        int32_t n = int32_t(burst.size());
        EXPECT_EQ(canSend(handle_, burst.data(), &n), 0);
        EXPECT_EQ(n, int32_t(burst.size()));
    }
    void Claim() {
        std::vector<uint8_t> d(8);
        Platform::StoreLE64(d.data(), name_);
        Send(MakeId(0x18000000, kTypeAddressClaim, kGlobalAddress, address_), d);
    }
    void ClaimAs(uint8_t address, uint64_t name) {
        std::vector<uint8_t> d(8);
        Platform::StoreLE64(d.data(), name);
        Send(MakeId(0x18000000, kTypeAddressClaim, kGlobalAddress, address), d);
    }

    // The next received frame whose type is `type`, waiting up to `timeout`; earlier frames of
    // other types are dropped.
    std::optional<CMSG> Next(uint8_t type, std::chrono::milliseconds timeout = 2000ms) {
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (!frames_.empty()) {
                CMSG m = frames_.front();
                frames_.pop_front();
                if (IdType(m.id) == type) return m;
            }
            if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && frames_.empty()) return std::nullopt;
        }
    }
    size_t Pending(uint8_t type) {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const CMSG& m : frames_) n += IdType(m.id) == type;
        return n;
    }

  private:
    static CMSG Frame(uint32_t id, const std::vector<uint8_t>& data) {
        CMSG m{};
        m.id = id;
        m.len = uint8_t(data.size());
        m.flags = CanDrv::kCanMsgExtended;
        std::copy(data.begin(), data.end(), m.data);
        return m;
    }
    void Run() {
        while (!stop_) {
            CMSG m{};
            int32_t n = 1;
            if (canRead(handle_, &m, &n) != 0 || n != 1) continue;
            if (claims_ && IdType(m.id) == kTypeRequest && m.len >= 3 && m.data[1] == 0xEE) Claim();
            std::lock_guard lock(mutex_);
            frames_.push_back(m);
            cv_.notify_all();
        }
    }

    const uint8_t address_;
    const uint64_t name_;
    const bool claims_;
    int32_t handle_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<CMSG> frames_;
};

inline std::vector<uint8_t> Bytes(const CMSG& m) { return std::vector<uint8_t>(m.data, m.data + m.len); }

// The bound driver and a channel with short claim times (the bus runs at memory speed).
class ChannelTest : public ::testing::Test {
  protected:
    static constexpr uint64_t kOwnName = 0x8000000000001234ull;
    static constexpr uint8_t kOwnAddress = 0xF1;
    static constexpr uint64_t kEcuName = 0x00A0000000005678ull;
    static constexpr uint8_t kEcuAddress = 0x10;

    void SetUp() override {
        UsePrivateBus();
        ASSERT_EQ(driver_.Bind(), CanDriverLibrary::kBound);
        access_.driver = &driver_.Api();
    }
    void TearDown() override {
        channel_.reset();
        driver_.Unbind();
    }
    static CCanChannel::Timings ShortTimings() { return {std::chrono::milliseconds(150), std::chrono::milliseconds(60)}; }
    // Opens the channel with the own NAME and address; the filter matches the ECU's NAME exactly.
    // Waits (bounded) until the claim is done and `nodes` nodes are known: on a loaded machine
    // the short claim round may end before every answer came in.
    void OpenChannel(uint8_t ownAddress = kOwnAddress, uint64_t filterMask = ~0ull, size_t nodes = 1) {
        channel_ = std::make_unique<CCanChannel>(access_, ShortTimings());
        channel_->SetOwnIdentity(kOwnName, ownAddress);
        channel_->SetFilterValue(kEcuName);
        channel_->SetFilterMask(filterMask);
        ASSERT_EQ(channel_->Open(kNet, kBaud), 0);
        AwaitReady(*channel_, nodes);
    }
    static void AwaitReady(CCanChannel& channel, size_t nodes) {
        const auto deadline = Clock::now() + 5s;
        ASSERT_TRUE(channel.WaitClaimDone(deadline, nullptr));
        for (;;) {
            const uint64_t seen = channel.Signals();
            CCanChannel::Node list[8];
            size_t count = 0;
            channel.NodeList(list, 8, &count);
            if (count >= nodes) return;
            ASSERT_LT(Clock::now(), deadline) << "nodes known: " << count;
            channel.WaitSignal(seen, deadline, nullptr);
        }
    }

    CanDriverLibrary driver_;
    CanAccess access_;
    std::unique_ptr<CCanChannel> channel_;
};

}  // namespace Zov::UdsDownload::Test
