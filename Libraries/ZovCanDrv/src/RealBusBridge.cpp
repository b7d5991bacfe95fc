#include "RealBusBridge.h"

#include "Handles.h"
#include "RealBus.h"
#include "Transfer.h"

#include "Zov/Platform/Liveness.h"
#include "Zov/Platform/ProcessExit.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Zov::CanDrv {
namespace {

constexpr int32_t kBridgeCycleMs = 100;

// The net's bridge is this process's. Bus mutex held.
bool BridgedHere(const NetShared& s) {
    return s.bridgeToken != 0 && s.bridgeToken == Platform::OwnLivenessToken();
}
void ClearBridge(NetShared& s) {
    s.bridgePid = 0;
    s.bridgeToken = 0;
}

// Set on the bridges' own threads: their sends must not start bridges.
thread_local bool tOnBridgeThread = false;

class Bridge {
public:
    Bridge(std::shared_ptr<Handle> place, std::unique_ptr<RealBus> real, uint32_t baud)
        : place_(std::move(place)), real_(std::move(real)), baud_(baud) {
        toReal_ = std::thread([this] {
            tOnBridgeThread = true;
            ToReal();
        });
        try {
            fromReal_ = std::thread([this] {
                tOnBridgeThread = true;
                FromReal();
            });
        } catch (const std::system_error&) {
            // No second thread to be had: the first ends too, and the net stays virtual.
            stop_ = true;
            toReal_.join();
            throw;
        }
    }
    ~Bridge() {
        stop_ = true;
        toReal_.join();
        fromReal_.join();
        ClosePlace(*place_);
        if (place_->bus->Lock()) {
            if (BridgedHere(place_->bus->Shared())) ClearBridge(place_->bus->Shared());
            place_->bus->Unlock();
        }
    }

private:
    // Frames of the net's other nodes go to the real bus; the bridge follows the net's bit rate.
    void ToReal() {
        CMSG frames[256];
        while (!stop_) {
            int32_t n = 256;
            if (ReadFrames(*place_, frames, &n, true) == kCanOk)
                for (int32_t i = 0; i < n; ++i) real_->Write(frames[i]);
            uint32_t baud = baud_;
            if (place_->bus->Lock()) {
                baud = place_->bus->Shared().baud;
                if (place_->Owns()) place_->Place().baud = baud;
                place_->bus->Unlock();
            }
            if (baud != baud_) {
                baud_ = baud;
                real_->SetBaud(baud);
            }
        }
    }
    void FromReal() {
        CMSG frames[64];
        while (!stop_) {
            int n = real_->Read(frames, 64, kBridgeCycleMs);
            if (n < 0) {
                std::fprintf(stderr, "ZovCanDrv: the real bus of net %u failed\n", place_->bus->Net());
                return;
            }
            int32_t count = n;
            if (n > 0) SendFrames(*place_, frames, &count);
        }
    }

    std::shared_ptr<Handle> place_;
    std::unique_ptr<RealBus> real_;
    std::atomic<uint32_t> baud_;
    std::atomic<bool> stop_{false};
    std::thread toReal_, fromReal_;
};

// Left as they are when the process exits, like the handles (Handles.cpp): their threads go on
// until the process has ended.
struct Bridges {
    std::mutex mutex;
    std::map<uint32_t, std::unique_ptr<Bridge>> byNet;
};
Zov::Platform::ProcessObject<Bridges> gBridges;

}  // namespace

void RealBusBridge::EnsureFor(const std::shared_ptr<NetBus>& bus) {
    if (tOnBridgeThread) return;
    const uint32_t net = bus->Net();
    const std::string setting = RealBusSetting(net);
    if (setting.empty()) return;
    std::lock_guard lock(gBridges->mutex);
    if (gBridges->byNet.count(net)) return;

    // Claim the net unless a live process bridges it already (known by its liveness token).
    const uint64_t token = Platform::OwnLivenessToken();
    if (!token || !bus->Lock()) return;
    NetShared& s = bus->Shared();
    if (s.bridgeToken != 0 && s.bridgeToken != token && !Platform::LivenessTokenEnded(s.bridgeToken)) {
        bus->Unlock();
        return;
    }
    s.bridgePid = getpid();
    s.bridgeToken = token;
    const uint32_t baud = s.baud;
    bus->Unlock();

    std::string error;
    auto real = OpenRealBus(setting, baud, error);
    int32_t result = kCanOk;
    auto place = real ? OpenPlace(net, false, kMaxReceiveQueue, nullptr, &result) : nullptr;
    if (place && bus->Lock()) {
        place->Place().allIds = 1;
        place->Place().baud = baud;
        bus->Unlock();
        place->receiveTimeoutMs = kBridgeCycleMs;
        try {
            gBridges->byNet[net] = std::make_unique<Bridge>(place, std::move(real), baud);
            return;
        } catch (const std::system_error&) {
            gBridges->byNet.erase(net);
            error = "no thread for the bridge";
        }
    }
    std::fprintf(stderr, "ZovCanDrv: net %u stays virtual: %s\n", net, error.empty() ? "no node place" : error.c_str());
    if (place) ClosePlace(*place);
    if (bus->Lock()) {
        if (BridgedHere(bus->Shared())) ClearBridge(bus->Shared());
        bus->Unlock();
    }
}

void RealBusBridge::StopFor(uint32_t net) {
    std::unique_ptr<Bridge> bridge;
    {
        std::lock_guard lock(gBridges->mutex);
        auto it = gBridges->byNet.find(net);
        if (it == gBridges->byNet.end()) return;
        bridge = std::move(it->second);
        gBridges->byNet.erase(it);
    }
    bridge.reset();  // joins its threads outside the lock
}

}  // namespace Zov::CanDrv
