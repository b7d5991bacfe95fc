// In-process clients in containers that share this machine's shared-memory folder (each client
// the first process of a PID namespace of its own, where thread ids start again at 1, so that the
// clients' threads have the same ids) beside a runtime of this machine that serves a TCP session.
// All run services on the sample ECU at once, many each, and take turns at the lock of the
// ISO 15765 request queue: every client ends with 0, the runtime lives, and every request of the
// session is answered.
#include "ClientEndToEnd.h"
#include "ClientProgramSettings.h"
#include "LauncherProgram.h"

#include <Zov/TestSupport/PidNamespace.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace DcTest {
namespace {

using namespace std::chrono_literals;

constexpr int kClients = 8;
constexpr int kExecutionsEach = 100;

// Executes `service` over the runtime's TCP session, one request after the other, until `stop`
// is set (and at least once); what the session saw.
struct SessionRun {
    int answered = 0;
    std::string failure;  // the first request not answered, or why the session did not start
};
SessionRun RunSessionUntil(int basePort, IServiceConfigured* service, const std::atomic<bool>& stop) {
    SessionRun run;
    auto tcp = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
    tcp->SetTimeout(20);
    IError* error = nullptr;
    tcp->Connect(Bstr(u"127.0.0.1").Get(), 7, basePort, &error);
    if (const ErrorSeen seen = Seen(error); seen.present) {
        run.failure = "connect: " + std::to_string(int(seen.code)) + " " + Narrow(seen.info);
        return run;
    }
    ComPtr<IDataCollectionChannel> channel;
    tcp->GetNewDataCollectionChannel(channel.Out());
    if (!channel) {
        run.failure = "no channel";
        return run;
    }
    channel->SetTimeout(20);
    while (run.answered == 0 || !stop) {
        IServiceConfigured* executed = service;
        channel->ExecuteService(&executed, 2, 0, -1, &error);
        const ErrorSeen seen = Seen(error);
        if (seen.present || ResponseCountOf(service) != 1) {
            run.failure = "request " + std::to_string(run.answered + 1) + ": " +
                          (seen.present ? std::to_string(int(seen.code)) + " " + Narrow(seen.info)
                                        : std::to_string(ResponseCountOf(service)) + " responses");
            break;
        }
        ++run.answered;
    }
    channel.Reset();
    tcp->Disconnect();
    return run;
}

class ClientsInPidNamespaces : public ClientEndToEnd {};

TEST_F(ClientsInPidNamespaces, TakeTurnsAtTheRequestQueueWithARuntimeOfThisMachine) {
    const std::string unavailable = Zov::TestSupport::PidNamespaceUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_NO_FATAL_FAILURE(StartSampleEcu());
    LauncherProgram launcher;
    ASSERT_TRUE(launcher.Ready()) << launcher.Errors();
    const auto status = s_services->Configure(u"BV_DemoEcu.DS_ReadEcuStatus");
    ASSERT_TRUE(status);

    std::atomic<bool> clientsEnded{false};
    SessionRun session;
    std::thread sessionThread([&] { session = RunSessionUntil(launcher.basePort, status.Get(), clientsEnded); });

    // The clients' settings (their leak check's suppressions) go in front through `env`.
    std::vector<std::string> words = InProcessClientSettings(s_environment->Folder());
    words.insert(words.end(), {ZOV_DC_REPEATING_CLIENT, std::to_string(kExecutionsEach)});
    std::vector<std::unique_ptr<Zov::TestSupport::PidNamespaceProgram>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<Zov::TestSupport::PidNamespaceProgram>("env", words));
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE("client " + std::to_string(i + 1));
        EXPECT_TRUE(clients[i]->Started());
        // Bounded only so that a hung client fails the test instead of holding it up for good.
        EXPECT_TRUE(clients[i]->Wait(600s));
        EXPECT_EQ(clients[i]->ExitCode(), 0) << "ended by a signal, or a service was not answered (its output above)";
    }
    clientsEnded = true;
    sessionThread.join();

    EXPECT_EQ(session.failure, "");
    EXPECT_GT(session.answered, 0);
    EXPECT_TRUE(launcher.Running()) << "the runtime died: " << launcher.Errors();
}

}  // namespace
}  // namespace DcTest
