// The launcher's processor time while a flood of connections holds it at its descriptor limit
// (`ulimit -n 256`): the launcher runs as a program of its own with three working sessions, and
// twice as many control and data connections as it has descriptors hold all it may have (each one
// taken or refused before the measurement begins). Read
// from the process's usage counters (user and system time of all its threads, /proc/<pid>/stat)
// over each iteration's wall time; reported as the share of one processor it used. Once with the
// sessions idle (what the held launcher costs by itself) and once with them working (their
// requests count into the launcher's time).
#include "LimitedLauncher.h"

#include <Zov/TestSupport/TempFolder.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kIterationTime = 500ms;

// Clock ticks of processor time the process has used (user and system), -1 when unknown.
long long ProcessorTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = -1, stime = -1;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) utime = std::stoll(field);
        if (number == 15) stime = std::stoll(field);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

void BM_LauncherHeldAtItsDescriptorLimit(benchmark::State& state) {
    const bool sessionsWork = state.range(0) != 0;
    const Zov::TestSupport::TempFolder folder{"zovlauncher-bench"};
    LauncherTest::LimitedLauncher launcher(folder.Path());
    const int limit = LauncherTest::LimitedLauncher::kDescriptorLimit;
    if (const std::string error = launcher.Start("-n " + std::to_string(limit)); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::unique_ptr<KVTTest::WorkingSession>> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(launcher.OpenSession());
        if (!sessions.back()->Ready()) {
            state.SkipWithError("a working session did not start");
            return;
        }
    }
    const auto flood = launcher.Flood();
    if (!launcher.SettleAtTheLimit(60s) || !launcher.NoClientWaits(120s)) {
        state.SkipWithError("the launcher did not settle at its limit");
        return;
    }

    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    long long ticks = 0;
    long long rounds = 0;
    double seconds = 0;
    for (auto _ : state) {
        const long long before = ProcessorTicks(launcher.Pid());
        const auto began = std::chrono::steady_clock::now();
        const auto end = began + kIterationTime;
        if (sessionsWork) {
            while (std::chrono::steady_clock::now() < end) {
                for (auto& session : sessions)
                    if (!session->Work()) state.SkipWithError("a request of a working session failed");
                ++rounds;
            }
        } else {
            std::this_thread::sleep_until(end);
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const long long after = ProcessorTicks(launcher.Pid());
        if (before < 0 || after < 0) {
            state.SkipWithError("the launcher's usage counters cannot be read");
            break;
        }
        ticks += after - before;
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    if (seconds <= 0) return;
    state.counters["processor_share_pct"] = double(ticks) / ticksPerSecond / seconds * 100.0;
    state.counters["descriptors_held"] = double(launcher.Descriptors());
    if (sessionsWork) state.counters["session_rounds_per_s"] = double(rounds) / seconds;
}
BENCHMARK(BM_LauncherHeldAtItsDescriptorLimit)
    ->ArgName("sessions_work")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
