// Several threads on the pass-through library: busy channels, reads beside writes,
// disconnects while operations run, and many channels at once. Built as a program of its
// own so that it can also run under ThreadSanitizer.

#include "../TestLibraryRequests.h"
#include "ZovTestProt.h"
#include "Zov/TestSupport/Eventually.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using Zov::TestSupport::Eventually;

TEST_F(PassThruTest, AWriteOnABusyChannelIsRefusedWhileAReadProceeds) {
    const uint32_t channel = Channel("ZovTestProt", "01 = 41 @400 ^50\n02 = 42");
    // The slow write and this thread's probes (requests without an answer, which leave
    // nothing to read) take turns until the slow write holds the channel. Its time-out lies far
    // beyond the answer's 400 ms, so that a loaded machine holding the library's thread does not
    // end it first.
    auto slow = std::async(std::launch::async, [&] {
        uint32_t r;
        while ((r = Write(channel, {0x01}, 5000)) == 0x60001u) std::this_thread::sleep_for(1ms);
        return r;
    });
    // Once the slow write holds the channel, a second write is refused...
    uint32_t second = 0;
    ASSERT_TRUE(Eventually([&] { return (second = Write(channel, {0x03}, 100)) == 0x60001u; })) << second;
    // ...while a read on the same channel runs and finds the slow write's answer.
    PASSTHRU_MSG m{};
    uint32_t n = 1;
    EXPECT_EQ(pt.read(channel, &m, &n, 3000), 0u);
    EXPECT_EQ(DataOf(m), (std::vector<uint8_t>{0x41}));
    EXPECT_EQ(slow.get(), 0u);
    EXPECT_EQ(Write(channel, {0x02}), 0u);
}

// A read that ends while a write runs leaves the write's busy mark alone: a second write and an
// IOCTL are still refused until the write itself has ended.
TEST_F(PassThruTest, AReadEndingDuringAWriteLeavesTheChannelBusy) {
    const uint32_t channel = Channel("ZovTestProt", "01 = 41 @3000\n02 = 42");
    // The library's own count of running requests says when the write is under way.
    const TestLibraryRequests requests;
    ASSERT_NE(requests.running, nullptr);
    const auto requestsRunning = requests.running;
    std::thread writer([&] { EXPECT_EQ(Write(channel, {0x01}, 10000), 0u); });
    EXPECT_TRUE(Eventually([&] { return requestsRunning() != 0; })) << "the write never reached the library";
    PASSTHRU_MSG m{};
    uint32_t n = 1;
    EXPECT_EQ(pt.read(channel, &m, &n, 10), 9u);  // ends before the answer comes
    EXPECT_EQ(Write(channel, {0x02}, 100), 0x60001u);
    EXPECT_EQ(pt.ioctl(channel, kProtConfigClearRxBuffer, nullptr, nullptr), 0x60001u);
    writer.join();
    EXPECT_EQ(Write(channel, {0x02}), 0u);
}

TEST_F(PassThruTest, DisconnectWaitsForABlockedReadAndLaterReadsFindNoChannel) {
    const uint32_t channel = Channel("ZovTestProt", "01 = 41");
    std::atomic<bool> reading{false};
    auto reader = std::async(std::launch::async, [&] {
        PASSTHRU_MSG m{};
        uint32_t n = 1;
        reading = true;
        return pt.read(channel, &m, &n, 300);  // nothing comes: blocks for its time-out
    });
    ASSERT_TRUE(Eventually([&] { return reading.load(); }));
    std::this_thread::sleep_for(20ms);  // the read is inside the library (or about to be: either way it ends)
    EXPECT_EQ(pt.disconnect(channel), 0u);
    channels_.clear();
    EXPECT_EQ(reader.get(), 9u);
    PASSTHRU_MSG m{};
    uint32_t n = 1;
    EXPECT_EQ(pt.read(channel, &m, &n, 0), 0x60004u);
    EXPECT_EQ(Write(channel, {0x01}), 0x60004u);
}

// The reads' time-outs are far beyond the immediate answers, as the writes' (the fixture's): a
// loaded machine may hold a worker for a good while, and a time-out is no failure of parallelism.
TEST_F(PassThruTest, ManyChannelsRunInParallel) {
    constexpr int kThreads = 8, kRounds = 20;
    std::vector<std::future<std::string>> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.push_back(std::async(std::launch::async, [&] {
            std::string failures;  // "<step> <result>" of each step that failed
            auto check = [&](const char* step, uint32_t result) {
                if (result != 0) failures += std::string(step) + " " + std::to_string(result) + "; ";
            };
            for (int round = 0; round < kRounds; ++round) {
                uint32_t id = 0;
                if (const uint32_t r = pt.connect(6, 0x200, &id); r != 0) return check("connect", r), failures;
                check("attach", pt.ioctl(id, 0x20000, const_cast<char*>("ZovTestProt"), nullptr));
                check("script", pt.ioctl(id, kProtConfigProtocolSetup, const_cast<char*>("* = 50 x2"), nullptr));
                check("write", Write(id, {0x10, uint8_t(round)}));
                PASSTHRU_MSG m[2]{};
                uint32_t n = 2;
                check("read", pt.read(id, m, &n, 10000));
                if (n != 2) check("read count", n);
                check("disconnect", pt.disconnect(id));
            }
            return failures;
        }));
    for (auto& w : workers) EXPECT_EQ(w.get(), "");
}

TEST_F(PassThruTest, ReadersAndAWriterShareOneChannel) {
    const uint32_t channel = Channel("ZovTestProt", "* = 62 x4");
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    std::vector<std::future<void>> readers;
    for (int r = 0; r < 3; ++r)
        readers.push_back(std::async(std::launch::async, [&] {
            while (!stop) {
                PASSTHRU_MSG m[4]{};
                uint32_t n = 4;
                if (pt.read(channel, m, &n, 20) == 0) received += int(n);
            }
        }));
    for (int i = 0; i < 25; ++i) EXPECT_EQ(Write(channel, {0x22, uint8_t(i)}), 0u);
    EXPECT_TRUE(Eventually([&] { return received.load() == 100; })) << received.load();
    stop = true;
    for (auto& r : readers) r.get();
    EXPECT_EQ(received.load(), 100);
}

}  // namespace
