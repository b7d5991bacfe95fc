// The runtime when the system has no thread to give (a per-user process limit, a crowded
// machine; made so here through the runtime's thread start): a control or ping connection whose
// threads cannot start is refused (closed without a greeting), the run of refusals is logged
// once, the sessions already served go on, nothing of the refused connections stays behind, and
// once threads are to be had again new sessions are served.

#include "Runtime/ProcessResources.h"
#include "Runtime/RuntimeHarness.h"
#include "Runtime/WorkingSession.h"
#include "Support/LogLines.h"
#include "Zov/TestSupport/TempFolder.h"

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadStart.h>

#include <gtest/gtest.h>


#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace KVTTest;
using namespace std::chrono_literals;

namespace {

// Log lines from `from` on that contain the text.
size_t LinesWith(const std::string& text, size_t from) {
    const auto lines = ReadLines(CZovKVTLog::Instance().Path());
    size_t count = 0;
    for (size_t i = from; i < lines.size(); ++i) count += lines[i].find(text) != std::string::npos ? 1 : 0;
    return count;
}

class RuntimeLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZOV_REGISTRY", m_registry.Path().c_str(), 1);
        harness = std::make_unique<RuntimeHarness>();
    }
    void TearDown() override {
        ZovKVTThreadStart::FailStartsAfter(-1);
        harness.reset();
        unsetenv("ZOV_REGISTRY");
    }
    std::unique_ptr<WorkingSession> OpenSession() {
        return std::make_unique<WorkingSession>(harness->Control(), harness->Ping(), harness->Data());
    }

    Zov::TestSupport::TempFolder m_registry{"zovkvtdc-registry"};
    std::unique_ptr<RuntimeHarness> harness;
};

TEST_F(RuntimeLimitsTest, ConnectionsWhoseThreadsCannotStartAreRefusedAndTheRuntimeLivesOn) {
    std::vector<std::unique_ptr<WorkingSession>> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(OpenSession());
        ASSERT_TRUE(sessions.back()->Ready()) << "session " << i;
    }
    const size_t threadsBefore = ThreadsOfThisProcess();
    const size_t linesBefore = ReadLines(CZovKVTLog::Instance().Path()).size();

    // One start left: the first control connection gets its cache's purge thread but not its
    // channel thread, every later connection not even that.
    ZovKVTThreadStart::FailStartsAfter(1);
    constexpr int kRefused = 20;
    for (int i = 0; i < kRefused; ++i) {
        for (uint16_t port : {harness->Control(), harness->Ping()}) {
            RuntimeClient refused(port);
            ASSERT_TRUE(refused.Connected());
            EXPECT_TRUE(refused.ClosedByPeer(10s)) << "port " << port << ", connection " << i;
        }
        for (auto& session : sessions) EXPECT_TRUE(session->Work()) << "connection " << i;
    }
    EXPECT_EQ(harness->runtime->control->GetSessionCount(), 3);
    EXPECT_EQ(harness->runtime->ping->GetSessionCount(), 3);
    // Whatever a refused connection had started is gone with it.
    EXPECT_TRUE(Eventually([&] { return ThreadsOfThisProcess() <= threadsBefore; }, 10s))
        << ThreadsOfThisProcess() << " threads, " << threadsBefore << " before";
    for (uint16_t port : {harness->Control(), harness->Ping()})
        EXPECT_EQ(LinesWith("Connection refused on port " + std::to_string(port) + ":", linesBefore), 1u)
            << "port " << port;

    ZovKVTThreadStart::FailStartsAfter(-1);
    const auto fresh = OpenSession();
    ASSERT_TRUE(fresh->Ready());
    EXPECT_TRUE(fresh->Work());
    for (auto& session : sessions) EXPECT_TRUE(session->Work());
    // The run of refusals is counted once the next connection is taken.
    for (uint16_t port : {harness->Control(), harness->Ping()})
        EXPECT_EQ(LinesWith("Port " + std::to_string(port) + ": " + std::to_string(kRefused - 1) +
                                " more connections refused.",
                            linesBefore),
                  1u)
            << "port " << port;
}

}  // namespace
