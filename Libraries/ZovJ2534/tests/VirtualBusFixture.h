#pragma once
// A private set of virtual CAN nets per test process (the peer programs it starts inherit
// it), removed at the end of each test.

#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

class VirtualBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        domain_ = "j2534test" + std::to_string(getpid());
        setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
        unsetenv("ZOV_CANDRV_BIT_TIMING");
    }
    void TearDown() override {
        objects_.clear();
        for (uint32_t net : nets_)
            Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net" + std::to_string(net));
        Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".couplings");
    }
    // A bound object opened on `net` (receive queue `queue` frames, 0: the driver's default),
    // baud index 2, receive time-out `timeoutMs`.
    CZovCanDrvApi& Open(uint32_t net, uint32_t queue = 0, int32_t timeoutMs = 1000) {
        nets_.push_back(net);
        objects_.push_back(std::make_unique<CZovCanDrvApi>());
        CZovCanDrvApi& api = *objects_.back();
        EXPECT_EQ(api.LoadDriver(), 0u) << api.LastErrorText();
        EXPECT_EQ(api.canOpen(net, 0, 0, queue, 0), 0u) << api.LastErrorText();
        EXPECT_EQ(api.canSetBaudrate(2), 0u);
        EXPECT_EQ(api.canSetTimeout(0, timeoutMs), 0u);
        return api;
    }
    static CMSG Frame(uint32_t id, std::vector<uint8_t> data = {}) {
        CMSG f{};
        f.id = id;
        f.len = uint8_t(data.size());
        for (size_t i = 0; i < data.size() && i < 8; ++i) f.data[i] = data[i];
        return f;
    }
    static uint32_t SendOne(IZovCanDrvApi& api, CMSG f) {
        int32_t n = 1;
        return api.canSend(&f, &n);
    }

    std::string domain_;
    std::vector<uint32_t> nets_;
    std::vector<std::unique_ptr<CZovCanDrvApi>> objects_;
};
