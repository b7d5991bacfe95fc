// The COM client against the runtime hosted in this process (through the in-process host
// library, as a client connecting with base port 0 gets it): every sample service decoded into
// objects, cyclic execution, the ECU variant, a silent ECU and the loss of the runtime.
#include "ClientEndToEnd.h"

#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>
#include <Zov/Platform/Text.h>

#include <Zov_DC/InProcessHost.h>

#include <chrono>
#include <thread>

namespace DcTest {
namespace {

using namespace std::chrono_literals;


class ClientInProcess : public ClientEndToEnd {};

class SampleServicesInProcess : public ClientEndToEnd, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(SampleServicesInProcess, AreDecodedIntoObjects) {
    const ServiceCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
    ExpectDecoded(c);
}

INSTANTIATE_TEST_SUITE_P(
    EveryService, SampleServicesInProcess,
    ::testing::ValuesIn(SampleServiceCases()),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.name); });

TEST_F(ClientInProcess, ACyclicServiceIsBufferedFetchedAndStopped) {
    ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
    ASSERT_NO_FATAL_FAILURE(StartEcu(Hardware1()));
    const auto cyclic = s_services->Configure(u"BV_DemoEcu.DS_ReadEcuStatus");
    IServiceConfigured* s = cyclic.Get();
    IError* error = nullptr;
    ASSERT_EQ(channel->ExecuteServiceCyclic(&s, 4, 20, 0, -1, &error), S_OK);
    ErrorSeen seen = Seen(error);
    ASSERT_FALSE(seen.present) << Narrow(seen.info);

    // Each fetch takes what the runtime buffered since the one before, at most the buffer's four.
    // The fetches come ever further apart until one finds more than one answer buffered (on a
    // busy machine the executions come round more slowly).
    ULONG fetched = 0;
    auto pause = 20ms;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (fetched < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(1s));
        ASSERT_EQ(channel->GetCyclicResponse(&s, -1, &error), S_OK);
        seen = Seen(error);
        ASSERT_FALSE(seen.present) << Narrow(seen.info);
        fetched = ResponseCountOf(cyclic.Get());
        EXPECT_LE(fetched, 4u);
    }
    ASSERT_GE(fetched, 2u);
    EXPECT_EQ(Narrow(ValueAt(FirstResponse(cyclic.Get()).Get(), {u"EcuStatus", u"SupplyVoltage"})), "12.340000");
    EServiceType type = E_SERVICE_TRX;
    cyclic->GetType(&type);
    EXPECT_EQ(type, E_SERVICE_RX);

    ASSERT_EQ(channel->StopCyclic(&error), S_OK);
    seen = Seen(error);
    EXPECT_FALSE(seen.present) << Narrow(seen.info);
    // The channel serves single executions again.
    const auto single = s_services->Configure(u"BV_DemoEcu.DS_ReadVin");
    seen = Execute(single.Get());
    ASSERT_FALSE(seen.present) << Narrow(seen.info);
    EXPECT_EQ(Narrow(ValueAt(FirstResponse(single.Get()).Get(), {u"Vin"})), "WZV1DEMO0ECU12345");
}

TEST_F(ClientInProcess, TheEcuVariantFollowsTheHardware) {
    ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
    for (const auto& [table, variant] : {std::pair{Hardware1(), u"EV_DemoEcu_HW1"}, std::pair{Hardware2(), u"EV_DemoEcu_HW2"}}) {
        SCOPED_TRACE(Narrow(variant));
        ASSERT_NO_FATAL_FAILURE(StartEcu(table));
        const auto service = s_services->Configure(u"BV_DemoEcu.DS_ReadEcuStatus");
        IDiagLayer* layer = nullptr;
        IError* error = nullptr;
        ASSERT_EQ(channel->GetCurrentEcuVariant(service.Get(), &layer, -1, &error), S_OK);
        const ErrorSeen seen = Seen(error);
        const auto held = ComPtr<IDiagLayer>::Attach(layer);
        ASSERT_FALSE(seen.present) << Narrow(seen.info);
        ASSERT_TRUE(held);
        ComPtr<IEcuVariant> ecuVariant;
        EXPECT_EQ(held.As(ecuVariant), S_OK);
        Bstr id;
        held->GetID(id.Out());
        EXPECT_EQ(Narrow(id.Str()), Narrow(variant));
    }
}

// A service names its ODX file by path and file name, joined with a backslash; the runtime reads
// the backslash as a separator and finds the file in its ODX folder, by a whole path or a
// relative one, also behind a path that ends with a slash (a slash and a backslash in a row).
TEST_F(ClientInProcess, AnOdxPathJoinedWithABackslashNamesTheRuntimesFile) {
    ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
    ASSERT_NO_FATAL_FAILURE(StartEcu(Hardware1()));
    const std::u16string folder = Zov::Platform::Utf8ToUtf16((std::filesystem::path(ZOV_DC_SAMPLES) / "odx").string());
    for (const std::u16string& path : {folder, folder + u"/", std::u16string(u"."), std::u16string(u"./")}) {
        SCOPED_TRACE(Narrow(path));
        const auto service = s_services->Configure(u"BV_DemoEcu.DS_ReadHardwareVersion");
        ASSERT_TRUE(service);
        service->SetOdxPath(Bstr(path).Get());
        const ErrorSeen error = Execute(service.Get());
        ASSERT_FALSE(error.present) << error.code << " " << Narrow(error.info);
        EXPECT_EQ(Narrow(ValueAt(FirstResponse(service.Get()).Get(), {u"HardwareVersion"})), "H01");
    }
}

TEST_F(ClientInProcess, ASilentEcuIsAReadableErrorAndTheNextServiceIsServed) {
    ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
    ASSERT_NO_FATAL_FAILURE(StartEcu("22F1A0 = -\n" + Hardware1()));
    const auto silent = s_services->Configure(u"BV_DemoEcu.DS_ReadEcuStatus");
    const ErrorSeen error = Execute(silent.Get());
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.code, E_KVT_DC);
    EXPECT_FALSE(error.info.empty());

    const auto next = s_services->Configure(u"BV_DemoEcu.DS_ReadVin");
    const ErrorSeen fine = Execute(next.Get());
    ASSERT_FALSE(fine.present) << Narrow(fine.info);
    EXPECT_EQ(Narrow(ValueAt(FirstResponse(next.Get()).Get(), {u"Vin"})), "WZV1DEMO0ECU12345");
}

// Two channels of one connection share the structure mirror and run side by side.
TEST_F(ClientInProcess, ChannelsOfOneConnectionRunSideBySide) {
    ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
    ASSERT_NO_FATAL_FAILURE(StartEcu(Hardware1()));
    const auto second = NewChannel();
    ASSERT_TRUE(second);
    std::vector<std::string> failures;
    std::mutex lock;
    auto run = [&](IDataCollectionChannel* on, const std::u16string& id, std::vector<std::u16string> path,
                   const std::u16string& value) {
        for (int i = 0; i < 5; ++i) {
            const auto service = s_services->Configure(id);
            const ErrorSeen error = Execute(service.Get(), on);
            const std::u16string got = ValueAt(FirstResponse(service.Get()).Get(), path);
            if (error.present || got != value) {
                std::lock_guard guard(lock);
                failures.push_back(Narrow(id) + ": " + Narrow(error.info) + " " + Narrow(got));
            }
        }
    };
    std::thread other([&] { run(second.Get(), u"BV_DemoEcu.DS_ReadVin", {u"Vin"}, u"WZV1DEMO0ECU12345"); });
    run(channel.Get(), u"BV_DemoEcu.DS_ReadHardwareVersion", {u"HardwareVersion"}, u"H01");
    other.join();
    EXPECT_TRUE(failures.empty()) << failures.front();
}

// The hosted runtime goes away: the heartbeat notices, the object disconnects itself and its
// channel reports the loss; a new connection starts the runtime again.
TEST_F(ClientInProcess, LossOfTheRuntimeDisconnectsAndANewConnectionStartsItAgain) {
    ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
    EXPECT_EQ(Zov::DC::InProcessHost::UserCount(), 1);
    fn_ZovKVTClient_Stop();

    VARIANT_BOOL connected = 1;
    for (int i = 0; i < 200 && connected; ++i) {
        std::this_thread::sleep_for(50ms);
        collection->GetIsConnected(&connected);
    }
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(Zov::DC::InProcessHost::UserCount(), 0);
    const auto service = s_services->Configure(u"BV_DemoEcu.DS_ReadVin");
    EXPECT_EQ(Execute(service.Get()).code, E_COMM_DATA_COLLECTION_LOST);

    ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
    ASSERT_NO_FATAL_FAILURE(StartEcu(Hardware1()));
    const ErrorSeen error = Execute(service.Get());
    EXPECT_FALSE(error.present) << Narrow(error.info);
    EXPECT_EQ(Narrow(ValueAt(FirstResponse(service.Get()).Get(), {u"Vin"})), "WZV1DEMO0ECU12345");
}

// An object whose start of the hosted runtime failed (the host library was not found for it) is
// none of the runtime's users: its disconnect leaves running the runtime that others count on,
// here one started through the host library directly (as the Java bridge starts it) and counted
// by a second object.
TEST_F(ClientInProcess, AnObjectWhoseStartFailedLeavesTheRuntimeOfOthersRunning) {
    ASSERT_EQ(fn_ZovKVTClient_Start(int(Zov::DC::InProcessHost::kBasePort), 7, nullptr, -1), 0);
    const Zov::TestSupport::TempFolder noHost("zov-dc-nohost");
    Zov::DC::InProcessHost::Testing::LookFirstIn(noHost.Path().string());
    auto uncounted = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
    IError* error = nullptr;
    uncounted->ConnectEx(Bstr(u"localhost").Get(), 8, Bstr(u"9.9").Get(), 0, &error);  // nothing installed
    Zov::DC::InProcessHost::Testing::LookFirstIn(std::nullopt);
    const ErrorSeen connected = Seen(error);
    ASSERT_FALSE(connected.present) << Narrow(connected.info);
    EXPECT_EQ(Zov::DC::InProcessHost::UserCount(), 0);

    ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
    EXPECT_EQ(Zov::DC::InProcessHost::UserCount(), 1);
    uncounted->Disconnect();
    EXPECT_EQ(Zov::DC::InProcessHost::UserCount(), 1);
    ASSERT_NO_FATAL_FAILURE(StartEcu(Hardware1()));  // the runtime serves on
}

// Two objects connected in process share one start of the runtime; the last to go stops it.
TEST_F(ClientInProcess, ObjectsConnectedInProcessShareOneRuntime) {
    ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
    auto other = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
    IError* error = nullptr;
    other->Connect(Bstr(u" LocalHost ").Get(), 7, 0, &error);
    EXPECT_FALSE(Seen(error).present);
    EXPECT_EQ(Zov::DC::InProcessHost::UserCount(), 2);
    other->Disconnect();
    EXPECT_EQ(Zov::DC::InProcessHost::UserCount(), 1);
    VARIANT_BOOL connected = 0;
    collection->GetIsConnected(&connected);
    EXPECT_EQ(connected, 1);
    collection->Disconnect();
    EXPECT_EQ(Zov::DC::InProcessHost::UserCount(), 0);

    // Another machine's name: memory sockets take only this one; the failed attempt leaves
    // no start of the runtime behind.
    other->ConnectEx(Bstr(u"elsewhere").Get(), 7, Bstr(u"1.0").Get(), 0, &error);
    const ErrorSeen seen = Seen(error);
    EXPECT_EQ(seen.code, E_COMM_TIMEOUT);
    EXPECT_EQ(Narrow(seen.info), "Connect");
    EXPECT_EQ(Zov::DC::InProcessHost::UserCount(), 0);
    other->GetIsConnected(&connected);
    EXPECT_EQ(connected, 0);
    ComPtr<IDataCollectionChannel> none;
    EXPECT_EQ(other->GetNewDataCollectionChannel(none.Out()), S_OK);
    EXPECT_FALSE(none);
}

}  // namespace
}  // namespace DcTest
