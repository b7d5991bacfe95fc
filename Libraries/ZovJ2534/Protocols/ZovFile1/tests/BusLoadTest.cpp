// Bus-load generators: their services, and the frames a running one sends per period.

#include "TraceFixture.h"

#include "BusLoadGenerator.h"

#include <Zov/Platform/ByteCodec.h>

#include <dlfcn.h>

#include <filesystem>
#include <thread>

namespace FileTest {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kBusLoadNet = 160;

Bytes GeneratorStart(uint8_t baudIndex, uint32_t net, uint32_t target, uint8_t baudRequired) {
    Bytes b(14, 0);
    Zov::Platform::StoreLE32(b.data(), 0x300);
    b[4] = baudIndex;
    Zov::Platform::StoreLE32(b.data() + 5, net);
    Zov::Platform::StoreLE32(b.data() + 9, target);
    b[13] = baudRequired;
    return b;
}

Bytes GeneratorStop(uint8_t number) { return {0x01, 0x03, 0, 0, number}; }

struct Started {
    uint32_t result = 0xFF;
    uint32_t number = 0xFF;
};

class BusLoadTest : public TraceFixture {
protected:
    Started Start(uint8_t baudIndex, uint32_t net, uint32_t target, uint8_t baudRequired = 1) {
        nets_.push_back(net);
        const Answer a = Call(GeneratorStart(baudIndex, net, target, baudRequired));
        EXPECT_EQ(a.result, 0u);
        EXPECT_EQ(a.response.size(), 13u);
        if (a.response.size() != 13) return {};
        EXPECT_EQ(Zov::Platform::LoadLE32(a.response.data()), 0x300u);
        EXPECT_EQ(Zov::Platform::LoadLE32(a.response.data() + 9), 0u);  // no byte left unset
        return {Zov::Platform::LoadLE32(a.response.data() + 4), a.response[8]};
    }
    uint32_t Stop(uint8_t number) {
        const std::vector<uint32_t> w = Words(Call(GeneratorStop(number)).response);
        EXPECT_EQ(w.size(), 3u);
        return w.size() == 3 ? w[1] : 0xFF;
    }
    static uint32_t Load(CZovCanDrvApi& node) {
        uint8_t record[40] = {};
        EXPECT_EQ(node.canGetBusloadExtended(record), 0u);
        return Zov::Platform::LoadLE32(record + 32);
    }
};

TEST_F(BusLoadTest, EachPeriodSendsTheFramesOfTheTargetLoad) {
    CZovCanDrvApi& node = Node(kBusLoadNet);
    ASSERT_EQ(Load(node), 0u);  // an idle net: the first periods fill it from 0 to the target
    const int64_t perPeriod = Zov::File1::FillerFrameCount(40, 0, kBitRate);
    ASSERT_GT(perPeriod, 0);
    const Started s = Start(2, kBusLoadNet, 40);
    ASSERT_EQ(s.result, 0u);
    // A period's frames go out in one send and carry one time stamp: count them per stamp.
    // The first correction comes after ten periods; until then each period is the same.
    constexpr size_t kPeriods = 3;
    const auto frames = Receive(node, kPeriods * size_t(perPeriod), 10s);
    EXPECT_EQ(Stop(uint8_t(s.number)), 0u);
    ASSERT_EQ(frames.size(), kPeriods * size_t(perPeriod));
    std::vector<size_t> periods;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].frame, (Frame{1, false, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}}));
        if (i == 0 || frames[i].time != frames[i - 1].time) periods.push_back(0);
        periods.back()++;
    }
    EXPECT_EQ(periods, std::vector<size_t>(kPeriods, size_t(perPeriod)));
    // After the stop nothing more is sent: every frame sent before it has already arrived, and
    // a read finds the queue empty once it is drained (it waits the node's receive time-out).
    for (;;) {
        CMSG f{};
        int32_t n = 1;
        if (node.canRead(&f, &n) != 0 || n != 1) break;
    }
    EXPECT_TRUE(Receive(node, 1, 300ms).empty());
}

TEST_F(BusLoadTest, StartsAndStops) {
    ASSERT_EQ(Call(Request(0x200, {0})).result, 0u);
    const Bytes previous = ReadAnswer();
    Bytes tooShort = GeneratorStart(2, kBusLoadNet, 10, 0);
    tooShort.resize(13);
    EXPECT_EQ(Call(tooShort).result, 10u);
    EXPECT_EQ(Call(Bytes{0x01, 0x03, 0, 0}).result, 10u);  // a stop without its number
    EXPECT_EQ(ReadAnswer(), previous);

    const Started outOfRange = Start(2, kBusLoadNet, 101);
    EXPECT_EQ(outOfRange.result, 2u);
    EXPECT_EQ(outOfRange.number, 0u);

    // Eight per channel; baud-rate index 9 has no bit rate, so these send nothing.
    CZovCanDrvApi& node = Node(kBusLoadNet);
    for (uint32_t i = 0; i < 8; ++i) {
        const Started s = Start(9, kBusLoadNet, 50, 0);
        EXPECT_EQ(s.result, 0u);
        EXPECT_EQ(s.number, i);
    }
    const Started ninth = Start(9, kBusLoadNet, 50, 0);
    EXPECT_EQ(ninth.result, 4u);
    EXPECT_EQ(ninth.number, 8u);
    EXPECT_EQ(Stop(3), 0u);
    EXPECT_EQ(Stop(3), 3u);
    EXPECT_EQ(Start(9, kBusLoadNet, 50, 0).number, 3u);  // the lowest free number again
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(Receive(node, 1, 100ms).empty());
    for (uint8_t i = 0; i < 8; ++i) EXPECT_EQ(Stop(i), 0u);
}

// A start fails with 1 where the driver refuses the baud-rate index and the flag asks for it,
// and with 2 where the driver opens no channel on the net (whatever the flag); a failed start
// takes no generator number.
TEST_F(BusLoadTest, RefusedStartsAnswerTheirResultAndTakeNoNumber) {
    const struct {
        const char* what;
        uint8_t baudIndex;
        uint32_t net;
        uint8_t baudRequired;
        uint32_t result;
    } cases[] = {
        {"baud-rate index the driver refuses", 9, kBusLoadNet, 1, 1},
        {"net the driver has no channel on", 2, Zov::CanDrv::kMaxNet + 1, 1, 2},
        {"net the driver has no channel on, flag 0", 2, Zov::CanDrv::kMaxNet + 1, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Started s = Start(c.baudIndex, c.net, 50, c.baudRequired);
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.number, 0u);
    }
    const Started next = Start(9, kBusLoadNet, 50, 0);
    EXPECT_EQ(next.result, 0u);
    EXPECT_EQ(next.number, 0u);
    EXPECT_EQ(Stop(0), 0u);
    EXPECT_EQ(Stop(1), 3u);
}

TEST_F(BusLoadTest, EveryChannelHasItsOwnGenerators) {
    // Handles beyond the first eight too.
    for (uint32_t handle : {kChannel, 300u}) {
        Bytes request = GeneratorStart(9, kBusLoadNet, 10, 0);
        Bytes area(64, 0xEE);
        uint32_t length = uint32_t(area.size());
        ASSERT_EQ(lib_.request(handle, request.data(), uint32_t(request.size()), area.data(), &length, nullptr,
                               nullptr, 1000),
                  0u);
        ASSERT_EQ(length, 13u);
        EXPECT_EQ(area[8], 0u) << handle;  // number 0 on each channel
    }
    nets_.push_back(kBusLoadNet);
    Bytes stop = GeneratorStop(0);
    Bytes area(64, 0xEE);
    uint32_t length = 64;
    EXPECT_EQ(lib_.request(300, stop.data(), uint32_t(stop.size()), area.data(), &length, nullptr, nullptr, 1000), 0u);
    EXPECT_EQ(Words(Bytes(area.begin(), area.begin() + length)), (std::vector<uint32_t>{0x301, 0, 0}));
    EXPECT_EQ(Stop(0), 0u);
}

// Unloading the library ends its generators: none sends on from code that is gone. A copy of the
// library is loaded and unloaded here, beside the one the other tests keep loaded.
TEST_F(BusLoadTest, UnloadingTheLibraryEndsItsGenerators) {
    CZovCanDrvApi& node = Node(kBusLoadNet);
    nets_.push_back(kBusLoadNet);
    const std::filesystem::path copy = folder_ / "libZovFile1Copy.so";
    std::filesystem::copy_file(ZOVFILE1_LIBRARY, copy);
    void* library = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using Request = uint32_t (*)(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t*, void*, void*, uint32_t);
    const auto request = reinterpret_cast<Request>(::dlsym(library, "POnServiceRequest"));
    ASSERT_NE(request, nullptr);
    Bytes start = GeneratorStart(2, kBusLoadNet, 20, 0);
    Bytes area(64, 0);
    uint32_t length = uint32_t(area.size());
    ASSERT_EQ(request(7, start.data(), uint32_t(start.size()), area.data(), &length, nullptr, nullptr, 1000), 0u);
    ASSERT_EQ(Zov::Platform::LoadLE32(area.data() + 4), 0u) << "started";
    EXPECT_FALSE(Receive(node, 1, 2000ms).empty());

    EXPECT_EQ(::dlclose(library), 0);
    // What was sent before the unload is read away; after it nothing comes.
    for (;;) {
        CMSG f{};
        int32_t n = 1;
        if (node.canRead(&f, &n) != 0 || n != 1) break;
    }
    EXPECT_TRUE(Receive(node, 1, 500ms).empty());
}

}  // namespace
}  // namespace FileTest
