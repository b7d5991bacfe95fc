// Many clients at once through the whole chain: every session executes its services one after
// the other, each session in an order of its own, and each answer must be the one its request
// asked for, with the sample ECU's values. Afterwards the runtime's memory is back where it was.
//
// The count of sessions and of services per session come from ZOV_E2E_LOAD_SESSIONS and
// ZOV_E2E_LOAD_SERVICES; by default 50 x 1000, and 50 x 100 in a sanitizer build, whose chain
// runs some twenty times slower.
//
// The 50 requests queue for the one ECU; each request's P2 (500 ms) runs from the moment it is on
// the bus, however long it waited for its turn, so no request times out (time-outs are counted
// and printed apart from other failures).

#include "EndToEnd/EndToEndFixture.h"
#include "EndToEnd/TcpFixture.h"
#include "Runtime/RuntimeHarness.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTErrorCodes.h>
#include <Zov/Platform/Text.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (its header comes with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace EndToEnd {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultServices = 100;
// Bytes the program's allocations hold (freed blocks waiting in the sanitizer's quarantine not
// counted).
size_t BytesInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
constexpr int kDefaultServices = 1000;
// Bytes the program's allocations hold, in every arena and mapped apart.
size_t BytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#endif

int Setting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// The services of the round and what identifies their answers.
struct Expected {
    int service;
    int64_t node;
    std::u16string value;
};
const Expected kRound[] = {{2, 1002203, u"WZV1DEMO0ECU12345"},  // segmented
                           {3, 1003203, u"H01"},
                           {4, 1004204, u"12.340000"}};

// What went wrong in the sessions: counted, the first few kept as text.
class Failures {
public:
    void Add(std::string text) {
        std::lock_guard guard(m_lock);
        if (++m_count <= 5) m_texts += text + "\n";
    }
    int Count() const { return m_count; }
    const std::string& Texts() const { return m_texts; }

private:
    std::mutex m_lock;
    int m_count = 0;
    std::string m_texts;
};

// One client: its own session, `services` requests one after another, starting at its own
// place in the round so that neighbouring sessions ask different things at the same time.
void RunClient(const TcpRuntime& runtime, int index, int services, Failures& failures, std::atomic<int>& answered,
               std::atomic<int>& timedOut) {
    SampleSession session(runtime);
    if (!session.Ready()) return failures.Add("session " + std::to_string(index) + ": " + session.Failure());
    for (int i = 0; i < services; ++i) {
        const Expected& expected = kRound[size_t(index + i) % std::size(kRound)];
        // A session's first request also sets up its channel, which the sessions do one after
        // another: on a loaded machine it may take far longer than one exchange.
        const Outcome outcome = session.Execute(ServiceId(expected.service), {}, std::chrono::seconds(60));
        if (outcome.ended && outcome.responses.empty() && outcome.errors.size() == 1 &&
            outcome.errors[0].errorType == 0 && outcome.errors[0].errorCode == RT_ERROR_SERVICE_TIMEOUT) {
            timedOut.fetch_add(1);
            continue;
        }
        if (!outcome.ended || !outcome.errors.empty() ||
            outcome.responses != std::vector<int64_t>{PositiveResponse(expected.service)} ||
            outcome.Value(expected.node) != expected.value) {
            failures.Add("session " + std::to_string(index) + " request " + std::to_string(i) + " (service " +
                         std::to_string(expected.service) + "): " + Describe(outcome));
            if (!outcome.ended && outcome.errors.empty()) return;  // the stream is out of step
            continue;
        }
        answered.fetch_add(1);
    }
    if (!session.Stop()) failures.Add("session " + std::to_string(index) + ": 107 not answered");
}

struct Tally {
    int answered = 0;  // correct answers
    int timedOut = 0;  // time-out reports
};

// Runs the clients at once.
Tally RunClients(const TcpRuntime& runtime, int sessions, int services, Failures& failures) {
    std::atomic<int> answered{0};
    std::atomic<int> timedOut{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < sessions; ++i)
        clients.emplace_back([&, i] { RunClient(runtime, i, services, failures, answered, timedOut); });
    for (std::thread& client : clients) client.join();
    return {answered.load(), timedOut.load()};
}

TEST_F(TcpEndToEnd, ConcurrentSessionsGetEveryAnswerRightAndGiveTheirMemoryBack) {
    const int sessions = Setting("ZOV_E2E_LOAD_SESSIONS", 50);
    const int services = Setting("ZOV_E2E_LOAD_SERVICES", kDefaultServices);
    {
        SampleSession first(*runtime);
        ASSERT_TRUE(first.Ready()) << first.Failure();
        StartEcu(Hardware1Table(), first);
        ASSERT_TRUE(first.Stop());
    }
    // A short round first, so that what lives as long as the runtime (the loaded database,
    // the bus stack's libraries, thread pools) is there before the measure.
    Failures failures;
    const Tally warmUp = RunClients(*runtime, sessions, 3, failures);
    EXPECT_EQ(warmUp.answered, sessions * 3) << warmUp.timedOut << " time-outs\n" << failures.Texts();
    ASSERT_TRUE(KVTTest::Eventually([&] { return runtime->Sessions() == 0; }, std::chrono::seconds(30)));
    const size_t before = BytesInUse();

    const auto start = std::chrono::steady_clock::now();
    const Tally tally = RunClients(*runtime, sessions, services, failures);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(failures.Count(), 0) << failures.Texts();
    EXPECT_EQ(tally.timedOut, 0);
    EXPECT_EQ(tally.answered, sessions * services);
    ASSERT_TRUE(KVTTest::Eventually([&] { return runtime->Sessions() == 0; }, std::chrono::seconds(30)));
    // A session's channel, with its project, goes as the session's thread ends, after the session
    // has left the count. The reading that ended the wait is the one compared: the sanitizer's
    // count is summed from its threads' statistics and can be some 500 kB high for a moment while
    // threads end (a walk of the heap at such a moment finds the memory back).
    size_t after = 0;
    KVTTest::Eventually(
        [&] {
            after = BytesInUse();
            return double(after) <= double(before) * 1.10;
        },
        std::chrono::seconds(30));
    std::printf("%d sessions x %d services: %d answers, %d time-outs in %.1f s (%.0f/s); bytes in use %zu before, "
                "%zu after\n",
                sessions, services, tally.answered, tally.timedOut, seconds, (tally.answered + tally.timedOut) / seconds,
                before, after);
    EXPECT_LE(double(after), double(before) * 1.10) << "before " << before << ", after " << after;
}

}  // namespace
}  // namespace EndToEnd
