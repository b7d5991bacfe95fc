// The data collection object through the broker: against a scripted broker (what it is asked,
// answers it must refuse, nothing left behind by a failed attempt) and against the real broker
// program, which starts the installed launcher whose runtime then serves the sample services.
#include "ChannelCalls.h"
#include "ClientEndToEnd.h"
#include "FreePorts.h"
#include "ScriptedServer.h"

#include <Zov_DC/InProcessHost.h>

#include <Zov/Platform/Process.h>
#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>

#include <csignal>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

namespace DcTest {
namespace {

using namespace std::chrono_literals;
using Zov::DC::Testing::Answer;
using Zov::DC::Testing::Request;
using Zov::DC::Testing::ScriptedServer;

class ClientBroker : public ClientEndToEnd {};

// Asks the scripted broker on a thread of its own; the script answers meanwhile. The error seen
// and its extended code (without the error code in bits 24 to 31).
std::future<std::pair<ErrorSeen, ULONG>> ConnectThroughBroker(CDataCollection* collection, unsigned port,
                                                              LONG customer, const std::u16string& version) {
    return std::async(std::launch::async, [=] {
        IError* error = nullptr;
        collection->ConnectEx(Bstr(u"127.0.0.1").Get(), customer, Bstr(version).Get(), LONG(port), &error);
        ULONG extended = 0;
        if (error) error->GetExtendedCode(&extended);
        return std::make_pair(Seen(error), extended & 0xFFFFFF);
    });
}

TEST_F(ClientBroker, TheBrokersAnswerIsCheckedAndAFailedAttemptLeavesNothingBehind) {
    ASSERT_TRUE(s_services->Loaded());
    // A port where no runtime's six ports fit is not connected to: it fails as the connect to a
    // port where nothing listens does. A broker without a runtime answers 0.
    struct Case {
        const char* name;
        std::optional<int64_t> answer;  // id 801 with this port, or another id; none: the broker closes
        bool otherId;
        EErrorCode code;
        const char* info;
        ULONG extendedCode;
    };
    const Case cases[] = {
        {"port beyond the last block", 65533, false, E_COMM_TIMEOUT, "Connect", 0},
        {"port 0", 0, false, E_COMM_TIMEOUT, "Connect", 0},
        {"negative port", -40000, false, E_COMM_TIMEOUT, "Connect", 0},
        {"no answer", std::nullopt, false, E_COMM_TIMEOUT, "RequestKVT_DC", 800},
        {"another message", 600, true, E_COMM_PROTOCOL, "600", 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
        ScriptedServer broker;
        auto outcome = ConnectThroughBroker(collection.Get(), broker.Port(), 0x01C5, u"1.0");
        ASSERT_TRUE(broker.Accept());
        // The customer code reaches the broker without its bit 7.
        EXPECT_EQ(broker.Received(3000ms), Request().Long(800).Long(0x0145).Long(6).Text(u"1.0").bytes);
        if (c.otherId)
            broker.Send(Answer().Long(*c.answer).Long(40000));  // as long as the answer awaited
        else if (c.answer)
            broker.Send(Answer().Long(801).Long(*c.answer));
        else
            broker.ClosePeer();
        const auto [seen, extended] = outcome.get();
        EXPECT_TRUE(seen.present);
        EXPECT_EQ(seen.code, c.code);
        EXPECT_EQ(Narrow(seen.info), c.info);
        EXPECT_EQ(extended, c.extendedCode);
        VARIANT_BOOL connected = 1;
        collection->GetIsConnected(&connected);
        EXPECT_EQ(connected, 0);

        // The TCP attempt kept nothing: the same object connects in process.
        IError* error = nullptr;
        collection->ConnectEx(Bstr(u"localhost").Get(), 7, Bstr(u"").Get(), 0, &error);
        const ErrorSeen inProcess = Seen(error);
        EXPECT_FALSE(inProcess.present) << Narrow(inProcess.info);
        collection->GetIsConnected(&connected);
        EXPECT_EQ(connected, 1);
        collection->Disconnect();
        EXPECT_EQ(Zov::DC::InProcessHost::UserCount(), 0);
    }
}

TEST_F(ClientBroker, ConnectAtTheDefaultBasePortAsksTheBrokerOfZovBrokerPort) {
    collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
    ScriptedServer broker;
    const char* before = std::getenv("ZOV_BROKER_PORT");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    setenv("ZOV_BROKER_PORT", std::to_string(broker.Port()).c_str(), 1);
    auto outcome = std::async(std::launch::async, [this] {
        IError* error = nullptr;
        collection->Connect(Bstr(u"127.0.0.1").Get(), 7, 40000, &error);
        return Seen(error);
    });
    const bool accepted = broker.Accept();
    if (saved)
        setenv("ZOV_BROKER_PORT", saved->c_str(), 1);
    else
        unsetenv("ZOV_BROKER_PORT");
    ASSERT_TRUE(accepted);
    // Asked for the newest runtime of the customer (an empty version).
    EXPECT_EQ(broker.Received(3000ms), Request().Long(800).Long(7).Long(0).Text(u"").bytes);
    broker.Send(Answer().Long(801).Long(0));
    const ErrorSeen seen = outcome.get();
    EXPECT_EQ(seen.code, E_COMM_TIMEOUT);
    EXPECT_EQ(Narrow(seen.info), "Connect");
}

// A ConnectEx through the broker while connected in process disconnects first, so that the
// broker is asked over TCP (the in-process connection's memory sockets reach no broker).
TEST_F(ClientBroker, ConnectExThroughTheBrokerWhileConnectedInProcessAsksTheBroker) {
    collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
    IError* error = nullptr;
    collection->ConnectEx(Bstr(u"localhost").Get(), 7, Bstr(u"").Get(), 0, &error);
    const ErrorSeen inProcess = Seen(error);
    ASSERT_FALSE(inProcess.present) << Narrow(inProcess.info);
    ASSERT_EQ(Zov::DC::InProcessHost::UserCount(), 1);

    ScriptedServer broker;
    auto outcome = ConnectThroughBroker(collection.Get(), broker.Port(), 7, u"");
    auto accepted = std::async(std::launch::async, [&] { return broker.Accept(); });
    if (accepted.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "the broker was never asked";
        Zov::DC::CSocketBlocking unblock;  // lets the accept return, so that the test can end
        unblock.Create();
        unblock.Connect(u"127.0.0.1", broker.Port(), 5);
        accepted.get();
        outcome.get();
        return;
    }
    ASSERT_TRUE(accepted.get());
    EXPECT_EQ(broker.Received(3000ms), Request().Long(800).Long(7).Long(0).Text(u"").bytes);
    broker.Send(Answer().Long(801).Long(0));
    const auto [seen, extended] = outcome.get();
    EXPECT_EQ(Narrow(seen.info), "Connect");
    EXPECT_EQ(Zov::DC::InProcessHost::UserCount(), 0) << "the in-process connection ended first";
}

// The broker program, with the launcher installed for customer 7, version 1.0 in the registry.
// Its ports and the runtime's are below the system's ephemeral range, where no client socket of a
// parallel test takes them. Its log, and that of the launcher it starts, is shown when the test
// fails.
class BrokerProgram {
  public:
    BrokerProgram() : m_folder("zov-dc-broker") {
        const int base = KVTTest::FreeBasePort();
        port = KVTTest::FreeBasePort();
        if (base == 0 || port == 0) return;
        Zov::Platform::RegistryKey key;
        if (key.Create(u"SOFTWARE\\JavaSoft\\Prefs\\Brennack\\KVT\\7\\1.00.0000") !=
            Zov::Platform::RegistryStatus::Success)
            return;
        key.SetDword(u"Port", uint32_t(base));
        key.SetDword(u"MaxIdleTime", 5);  // the launcher ends soon after the test
        key.SetString(u"KVT_DC", Zov::Platform::Utf8ToUtf16(ZOV_LAUNCHER_PATH));
        setenv("ZOV_BROKER_PORT", std::to_string(port).c_str(), 1);
        std::error_code error;
        m_process = Zov::Platform::ChildProcess::Start(
            "/bin/sh", {"-c", std::string("exec '") + ZOV_MINISERVER_PATH + "' >broker.log 2>&1"},
            m_folder.Path().string(), error);
    }
    ~BrokerProgram() {
        if (m_process && m_process->Running()) {
            m_process->Kill(SIGTERM);
            if (!m_process->Wait(5s)) m_process->Kill(SIGKILL);
        }
        if (::testing::Test::HasFailure())
            std::printf("The broker's log (port %d):\n%s", port, m_folder.Read("broker.log").c_str());
    }
    // True once it says that it listens (a connect could reach another program that took its port).
    bool Ready() {
        if (!m_process) return false;
        const std::string listening = "listening on 127.0.0.1:" + std::to_string(port) + " (";
        // A minute at most: a sanitized broker on a loaded machine takes a while to start.
        for (int i = 0; i < 2400 && m_process->Running(); ++i) {
            if (m_folder.Read("broker.log").find(listening) != std::string::npos) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    int port = 0;

  private:
    Zov::TestSupport::TempFolder m_folder;
    std::unique_ptr<Zov::Platform::ChildProcess> m_process;
};

TEST_F(ClientBroker, TheBrokerStartsTheRuntimeThatDecodesEverySampleService) {
    BrokerProgram broker;
    ASSERT_TRUE(broker.Ready());
    ASSERT_NO_FATAL_FAILURE(ConnectCollection(broker.port));
    EXPECT_NE(collection->GetBasePort(), 0u);
    for (const ServiceCase& c : SampleServiceCases()) {
        SCOPED_TRACE(c.name);
        ExpectDecoded(c);
    }
    // A silent ECU: a readable error, and the next service is served.
    ASSERT_NO_FATAL_FAILURE(StartEcu("22F1A0 = -\n" + Hardware1()));
    const auto status = s_services->Configure(u"BV_DemoEcu.DS_ReadEcuStatus");
    const ErrorSeen silent = Execute(status.Get());
    EXPECT_EQ(silent.code, E_KVT_DC);
    EXPECT_FALSE(silent.info.empty());
    const auto vin = s_services->Configure(u"BV_DemoEcu.DS_ReadVin");
    const ErrorSeen fine = Execute(vin.Get());
    ASSERT_FALSE(fine.present) << Narrow(fine.info);
    EXPECT_EQ(Narrow(ValueAt(FirstResponse(vin.Get()).Get(), {u"Vin"})), "WZV1DEMO0ECU12345");

    // The runtime's ODX load on the control connection answers.
    IError* load = nullptr;
    collection->LoadOdxFile(Bstr(u"DemoEcu.odx").Get(), &load);
    const ErrorSeen loaded = Seen(load);
    EXPECT_FALSE(loaded.present) << Narrow(loaded.info);

    channel->Disconnect();
    EXPECT_EQ(Execute(status.Get()).code, E_COMM_DATA_COLLECTION_CLOSED);
    collection->Disconnect();
    EXPECT_EQ(collection->GetBasePort(), 0u);
}

}  // namespace
}  // namespace DcTest

namespace DcTest {
namespace {

// Connecting directly at a base port: the whole customer code in the session start (205), the
// heartbeat's failure to connect told while the connection stands, and a second connect that
// ends the first session (107) before it opens the next.
TEST(DataCollectionDirect, SessionStartHeartbeatErrorAndReconnect) {
    auto collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
    collection->SetTimeout(5);
    std::vector<std::unique_ptr<ScriptedServer>> runtimes;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        runtimes.push_back(std::make_unique<ScriptedServer>());
        ScriptedServer& runtime = *runtimes.back();
        auto outcome = std::async(std::launch::async, [&] {
            IError* error = nullptr;
            collection->Connect(Bstr(u"127.0.0.1").Get(), 0x01C5, LONG(runtime.Port()), &error);
            return Seen(error);
        });
        if (round == 1) {
            // The first session is ended before the new connection is made.
            ScriptedServer& first = *runtimes.front();
            EXPECT_EQ(first.Received(3000ms), Request().Long(107).bytes);
            first.Send(Answer().Long(604));
        }
        ASSERT_TRUE(runtime.Accept());
        runtime.Send(Answer().Long(600).Long(4242).Long(602));
        EXPECT_EQ(runtime.Received(3000ms), Request().Long(205).Long(0x01C5).bytes);
        runtime.Send(Answer().Long(204));
        const ErrorSeen seen = outcome.get();
        // Nothing listens on the ping port: the heartbeat's error, with the object connected.
        EXPECT_TRUE(seen.present);
        EXPECT_EQ(seen.code, E_COMM_TIMEOUT);
        EXPECT_EQ(Narrow(seen.info), "Connect");  // the heartbeat's own connect
        VARIANT_BOOL connected = 0;
        collection->GetIsConnected(&connected);
        EXPECT_EQ(connected, 1);
        EXPECT_EQ(collection->GetBasePort(), runtime.Port());
    }
    // LoadOdxFile sends 750 with the name and reads the answer.
    auto load = std::async(std::launch::async, [&] {
        IError* error = nullptr;
        collection->LoadOdxFile(Bstr(u"x.odx").Get(), &error);
        return Seen(error);
    });
    EXPECT_EQ(runtimes.back()->Received(3000ms), Request().Long(750).Long(10).Text(u"x.odx").bytes);
    runtimes.back()->Send(Answer().Long(750).Long(0));
    EXPECT_FALSE(load.get().present);
    // An answer with a text: the runtime says why the file was not loaded.
    load = std::async(std::launch::async, [&] {
        IError* error = nullptr;
        collection->LoadOdxFile(Bstr(u"y.odx").Get(), &error);
        return Seen(error);
    });
    EXPECT_EQ(runtimes.back()->Received(3000ms), Request().Long(750).Long(10).Text(u"y.odx").bytes);
    const std::u16string refusal = u"y.odx: no such file in the runtime's ODX folder /odx/";
    runtimes.back()->Send(Answer().Long(750).Long(int64_t(refusal.size() * 2)).Text(refusal));
    const ErrorSeen notLoaded = load.get();
    EXPECT_TRUE(notLoaded.present);
    EXPECT_EQ(notLoaded.code, E_KVT_DC);
    EXPECT_EQ(Narrow(notLoaded.info), "RT_ERROR_ODXFILE_LOAD_ERROR (0x10): y.odx: no such file in the runtime's ODX folder /odx/");

    // A channel that cannot connect (nothing listens on the data port) is handed out all the same,
    // not connected: each call that needs the connection says so, with no text, and tries nothing.
    ComPtr<IDataCollectionChannel> channel;
    auto made = std::async(std::launch::async, [&] { return collection->GetNewDataCollectionChannel(channel.Out()); });
    ASSERT_EQ(made.get(), S_OK);
    ASSERT_TRUE(channel);
    auto service = Configured(u"BV.S", Struct(u"Q", {}), {});
    IServiceConfigured* s = service.Get();
    VARIANT_BOOL finished = 0;
    IDiagLayer* layer = nullptr;
    IError* error = nullptr;
    for (const auto& [name, call] : StateTestingCalls(s, finished, layer)) {
        SCOPED_TRACE(name);
        ASSERT_EQ(call(channel.Get(), &error), S_OK);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(ExtendedCodeOf(error), 0u);
        const ErrorSeen why = Seen(error);
        EXPECT_EQ(why.code, E_COMM_DATA_COLLECTION_CLOSED);
        EXPECT_EQ(Narrow(why.info), "");
    }
    EXPECT_EQ(channel->Disconnect(), S_OK);

    auto closing = std::async(std::launch::async, [&] { return collection->Disconnect(); });
    EXPECT_EQ(runtimes.back()->Received(3000ms), Request().Long(107).bytes);
    runtimes.back()->Send(Answer().Long(604));
    EXPECT_EQ(closing.get(), S_OK);
    VARIANT_BOOL connected = 1;
    collection->GetIsConnected(&connected);
    EXPECT_EQ(connected, 0);

    ComPtr<IDataCollectionChannel> none;
    collection->GetNewDataCollectionChannel(none.Out());
    EXPECT_FALSE(none);
    // LoadOdxFile without a connection, on this object and on one never connected: the load
    // exchange's error, its label alone as the text.
    const auto never = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
    for (CDataCollection* unconnected : {collection.Get(), never.Get()}) {
        SCOPED_TRACE(unconnected == never.Get() ? "never connected" : "disconnected");
        error = nullptr;
        EXPECT_EQ(unconnected->LoadOdxFile(Bstr(u"x.odx").Get(), &error), S_OK);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(ExtendedCodeOf(error), 100u);
        const ErrorSeen seen = Seen(error);
        EXPECT_EQ(seen.code, E_COMM_TIMEOUT);
        EXPECT_EQ(Narrow(seen.info), "ServiceCount");
        EXPECT_EQ(unconnected->LoadOdxFile(Bstr(u"x.odx").Get(), nullptr), E_POINTER);
    }
}

// The heartbeat's loss shortens the control connection's time-out to a second before the
// disconnect waits for the object: an exchange that holds the object on the lost connection ends
// at its next wait, then the disconnect runs and the time-out comes back.
TEST(DataCollectionDirect, ALostHeartbeatEndsAnExchangeWaitingOnTheConnection) {
    auto collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
    collection->SetTimeout(600);
    ScriptedServer runtime;
    auto outcome = std::async(std::launch::async, [&] {
        IError* error = nullptr;
        collection->Connect(Bstr(u"127.0.0.1").Get(), 7, LONG(runtime.Port()), &error);
        return Seen(error);
    });
    ASSERT_TRUE(runtime.Accept());
    runtime.Send(Answer().Long(600).Long(4242).Long(602));
    EXPECT_EQ(runtime.Received(3000ms), Request().Long(205).Long(7).bytes);
    runtime.Send(Answer().Long(204));
    outcome.get();  // the heartbeat's own connect fails: nothing listens on the ping port
    VARIANT_BOOL connected = 0;
    collection->GetIsConnected(&connected);
    ASSERT_EQ(connected, 1);

    auto load = std::async(std::launch::async, [&] {
        IError* error = nullptr;
        collection->LoadOdxFile(Bstr(u"x.odx").Get(), &error);
        return Seen(error);
    });
    EXPECT_EQ(runtime.Received(3000ms), Request().Long(750).Long(10).Text(u"x.odx").bytes);
    collection->OnHeartBeatFail();
    for (int i = 0; i < 2000 && collection->ControlTimeoutNow() != 1; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(collection->ControlTimeoutNow(), 1);
    runtime.Send(Answer().Long(750));  // the answer's text count never comes
    if (load.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "the exchange kept its time-out of 600 s";
        runtime.Send(Answer().Long(0));  // ends the exchange, so that the test can end
    }
    const ErrorSeen seen = load.get();
    EXPECT_EQ(seen.code, E_COMM_TIMEOUT);
    EXPECT_EQ(Narrow(seen.info), "ServiceCount");
    for (int i = 0; i < 2000 && connected; ++i) {
        std::this_thread::sleep_for(5ms);
        collection->GetIsConnected(&connected);
    }
    EXPECT_EQ(connected, 0);
    for (int i = 0; i < 2000 && collection->ControlTimeoutNow() != 600; ++i) std::this_thread::sleep_for(5ms);
    ULONG timeout = 0;
    collection->GetTimeout(&timeout);
    EXPECT_EQ(timeout, 600u);
}

}  // namespace
}  // namespace DcTest
