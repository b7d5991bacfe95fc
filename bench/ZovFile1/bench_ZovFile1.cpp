// Frames per second a CAN trace logger keeps up with: a peer process sends numbered frames on
// a virtual net as fast as the bus takes them, a logger of the file protocol library writes
// them into a LOG file; the rows are counted against the frames sent.

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Process.h"
#include "Zov/Platform/SharedMemory.h"
#include "Zov/TestSupport/ProtocolLibraryUnderTest.h"
#include "Zov/TestSupport/TempFolder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kNet = 41;
constexpr uint32_t kChannel = 1;

const Zov::TestSupport::ProtocolLibraryUnderTest& Get() {
    return Zov::TestSupport::ProtocolLibraryUnderTest::Loaded(ZOVFILE1_LIBRARY);
}

uint32_t Call(std::vector<uint8_t> request, std::vector<uint8_t>& answer) {
    answer.assign(kProtResponseCapacity, 0);
    uint32_t length = uint32_t(answer.size());
    const uint32_t result = Get().request(kChannel, request.data(), uint32_t(request.size()), answer.data(), &length,
                                          nullptr, nullptr, 1000);
    answer.resize(length);
    return result;
}

// Service 0x102: LOG format, absolute times, one entry at 1 Mbit/s.
std::vector<uint8_t> StartRequest(const std::filesystem::path& folder) {
    std::vector<uint8_t> b(1560 + 12, 0);
    Zov::Platform::StoreLE32(b.data(), 0x102);
    Zov::Platform::StoreLE32(b.data() + 12, 1);
    const std::u16string name = u"bench", dir = folder.u16string();
    for (size_t i = 0; i < name.size(); ++i) Zov::Platform::StoreLE16(b.data() + 532 + 2 * i, name[i]);
    for (size_t i = 0; i < dir.size() && i < 255; ++i) Zov::Platform::StoreLE16(b.data() + 1044 + 2 * i, dir[i]);
    Zov::Platform::StoreLE32(b.data() + 1556, 1);
    Zov::Platform::StoreLE32(b.data() + 1560, kNet);
    Zov::Platform::StoreLE32(b.data() + 1564, 1000000);
    Zov::Platform::StoreLE32(b.data() + 1568, 5);
    return b;
}

size_t Rows(const std::filesystem::path& file) {
    std::ifstream in(file);
    size_t rows = 0;
    for (std::string line; std::getline(in, line);) rows += line.size() > 28 && line.compare(28, 2, " C") == 0;
    return rows;
}

void LoggerKeepsUp(benchmark::State& state) {
    const uint32_t frames = uint32_t(state.range(0));
    const std::string domain = "file1bench" + std::to_string(::getpid());
    ::setenv("ZOV_CANDRV_DOMAIN", domain.c_str(), 1);
    if (!Get().request) {
        state.SkipWithError("the file protocol library does not load");
        return;
    }
    const Zov::TestSupport::TempFolder temp("zov-bench-file1");
    const std::filesystem::path& folder = temp.Path();
    using Clock = std::chrono::steady_clock;
    double sendSeconds = 0, logSeconds = 0;
    size_t logged = 0, sent = 0;
    std::vector<uint8_t> answer;
    for (auto _ : state) {
        if (Call(StartRequest(folder), answer) != 0 || answer.size() != 16) {
            state.SkipWithError("logger did not start");
            break;
        }
        std::vector<uint8_t> stop(12, 0);
        Zov::Platform::StoreLE32(stop.data(), 0x101);
        std::copy(answer.begin() + 4, answer.begin() + 12, stop.begin() + 4);

        const auto begin = Clock::now();
        std::error_code ec;
        auto peer = Zov::Platform::ChildProcess::Start(
            ZOV_CANDRV_PEER, {"send", std::to_string(kNet), "0", std::to_string(frames), "0x123"}, "", ec);
        if (!peer || !peer->Wait(std::chrono::seconds(120))) {
            state.SkipWithError("peer did not run");
            break;
        }
        const auto sentAt = Clock::now();
        Call(stop, answer);  // the logger reads what is still queued, then closes the file
        const auto done = Clock::now();
        sendSeconds += std::chrono::duration<double>(sentAt - begin).count();
        logSeconds += std::chrono::duration<double>(done - begin).count();
        logged += Rows(folder / "bench.log");
        sent += frames;
    }
    state.counters["sent frames/s"] = double(sent) / sendSeconds;
    state.counters["logged frames/s"] = double(logged) / logSeconds;
    state.counters["lost"] = double(sent - logged) / double(state.iterations());
    Get().close(kChannel, nullptr);
    Zov::Platform::SharedMemory::Remove("can", "candrv." + domain + ".net" + std::to_string(kNet));
}

}  // namespace

// Frames per run: a burst the channel's receive queue holds, and a long run.
BENCHMARK(LoggerKeepsUp)->Arg(10000)->Arg(200000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
