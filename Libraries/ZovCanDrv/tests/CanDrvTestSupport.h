#pragma once
// A private set of virtual nets per test process, removed afterwards.

#include "NetBus.h"
#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Process.h"
#include "Zov/Platform/SharedMemory.h"
#include "Zov/TestSupport/PidNamespace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace Zov::CanDrv::Test {

// How long a peer may take to start, and to finish its part: a loaded machine starts processes
// slowly and may hold them for seconds, and only a peer that never gets there is a failure.
constexpr auto kPeerLimit = std::chrono::seconds(60);

using TestSupport::PeerPlace;
using TestSupport::PeerProgram;

// The peer program (ZovCanDrvPeer) as a node of its own process, here or in a PID namespace of
// its own (as in a container sharing this machine's shared-memory folder).
inline std::unique_ptr<PeerProgram> StartPeer(const std::vector<std::string>& args, PeerPlace place = PeerPlace::Here) {
    auto peer = std::make_unique<PeerProgram>(place, ZOV_CANDRV_PEER, args);
    EXPECT_TRUE(peer->Started());
    return peer;
}

// A peer that receives (with the named status event `statusEvent` unless empty); answers once it
// listens.
inline std::unique_ptr<PeerProgram> StartListeningPeer(uint32_t net, uint32_t baud, uint32_t count, uint32_t quietMs,
                                                       PeerPlace place = PeerPlace::Here,
                                                       const std::string& statusEvent = "") {
    const std::string ready = "candrv-ready-" + std::to_string(getpid()) + "-" + std::to_string(net);
    std::error_code ec;
    auto event = Platform::NamedEvent::Open(ready, true, false, ec);
    EXPECT_TRUE(event);
    std::vector<std::string> args{"recv", std::to_string(net), std::to_string(baud), std::to_string(count),
                                  std::to_string(quietMs), ready};
    if (!statusEvent.empty()) args.push_back(statusEvent);
    auto p = StartPeer(args, place);
    EXPECT_TRUE(event && event->Wait(kPeerLimit)) << "peer did not start listening";
    Platform::NamedEvent::Remove(ready);  // peers killed later keep no name alive
    return p;
}

class CanDrvTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZOV_CANDRV_DOMAIN", ("test" + std::to_string(getpid())).c_str(), 1);
        unsetenv("ZOV_CANDRV_BIT_TIMING");
    }
    void TearDown() override {
        for (int32_t h : handles_) canClose(h);
        for (uint32_t net : nets_) Platform::SharedMemory::Remove("can", NetBus::SegmentName(net));
        Platform::SharedMemory::Remove("can", "candrv." + NetBus::Domain() + ".couplings");
    }
    // Opens a handle (closed at the end of the test) on `net` at `baud`.
    int32_t Open(uint32_t net, uint32_t baud = kDefaultBaudIndex, bool echo = false, uint32_t queue = 0,
                 const char* event = nullptr) {
        nets_.push_back(net);
        int32_t h = 0;
        EXPECT_EQ(canOpen(net | kNetFlagMask, 2, echo ? 1 : 0, queue, 0, "test", nullptr, event, &h), kCanOk);
        EXPECT_EQ(canSetBaudrateForce(h, baud), kCanOk);
        EXPECT_EQ(canSetTimeout(h, 0, 1000), kCanOk);
        handles_.push_back(h);
        return h;
    }
    static CMSG Frame(uint32_t id, std::vector<uint8_t> data = {}, bool extended = false) {
        CMSG f{};
        f.id = id;
        f.len = uint8_t(data.size());
        for (size_t i = 0; i < data.size() && i < 8; ++i) f.data[i] = data[i];
        f.flags = extended ? kCanMsgExtended : 0;
        return f;
    }
    static int32_t SendOne(int32_t h, CMSG f) {
        int32_t n = 1;
        return canSend(h, &f, &n);
    }
    // Everything waiting on the handle, without waiting.
    static std::vector<CMSG> Drain(int32_t h) {
        std::vector<CMSG> all, buf(64);
        for (;;) {
            int32_t n = int32_t(buf.size());
            if (canReadNoWait(h, buf.data(), &n) != kCanOk) return all;
            all.insert(all.end(), buf.begin(), buf.begin() + n);
        }
    }
    // Up to `wanted` frames, each read waiting for the handle's receive time-out (frames still
    // on the bus arrive at their end of frame).
    static std::vector<CMSG> Collect(int32_t h, size_t wanted) {
        std::vector<CMSG> all, buf(64);
        while (all.size() < wanted) {
            int32_t n = int32_t(std::min(buf.size(), wanted - all.size()));
            if (canRead(h, buf.data(), &n) != kCanOk) break;
            all.insert(all.end(), buf.begin(), buf.begin() + n);
        }
        return all;
    }
    void Forget(int32_t h) { std::erase(handles_, h); }

    std::vector<int32_t> handles_;
    std::vector<uint32_t> nets_;
};

}  // namespace Zov::CanDrv::Test
