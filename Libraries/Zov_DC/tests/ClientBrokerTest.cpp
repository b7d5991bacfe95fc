// The data collection object through the broker: against a scripted broker (what it is asked,
// answers it must refuse, nothing left behind by a failed attempt) and against the real broker
// program, which starts the installed launcher whose runtime then serves the sample services.
#include "ClientEndToEnd.h"
#include "ScriptedServer.h"

#include <Zov_DC/InProcessHost.h>

#include <Zov/Platform/Process.h>
#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <optional>
#include <random>
#include <thread>

namespace DcTest {
namespace {

using namespace std::chrono_literals;
using Zov::DC::Testing::Answer;
using Zov::DC::Testing::Request;
using Zov::DC::Testing::ScriptedServer;

class ClientBroker : public ClientEndToEnd {};

// Asks the scripted broker on a thread of its own; the script answers meanwhile.
std::future<ErrorSeen> ConnectThroughBroker(CDataCollection* collection, unsigned port, LONG customer,
                                            const std::u16string& version) {
    return std::async(std::launch::async, [=] {
        IError* error = nullptr;
        collection->ConnectEx(Bstr(u"127.0.0.1").Get(), customer, Bstr(version).Get(), LONG(port), &error);
        return Seen(error);
    });
}

TEST_F(ClientBroker, TheBrokersAnswerIsCheckedAndAFailedAttemptLeavesNothingBehind) {
    ASSERT_TRUE(s_services->Loaded());
    struct Case {
        const char* name;
        std::optional<int64_t> port;  // none: the broker closes without an answer
        EErrorCode code;
    };
    const Case cases[] = {
        {"port beyond the last block", 65533, E_COMM_PROTOCOL},
        {"port 0", 0, E_COMM_PROTOCOL},
        {"negative port", -40000, E_COMM_PROTOCOL},
        {"no answer", std::nullopt, E_COMM_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
        ScriptedServer broker;
        auto outcome = ConnectThroughBroker(collection.Get(), broker.Port(), 0x01C5, u"1.0");
        ASSERT_TRUE(broker.Accept());
        // The customer code reaches the broker without its bit 7.
        EXPECT_EQ(broker.Received(), Request().Long(800).Long(0x0145).Long(6).Text(u"1.0").bytes);
        if (c.port)
            broker.Send(Answer().Long(801).Long(*c.port));
        else
            broker.ClosePeer();
        const ErrorSeen seen = outcome.get();
        EXPECT_TRUE(seen.present);
        EXPECT_EQ(seen.code, c.code);
        if (!c.port) EXPECT_EQ(Narrow(seen.info), "RequestKVT_DC");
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
        EXPECT_EQ(Zov::Dc::InProcessHost::UserCount(), 0);
    }
}

int FreeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The broker program, with the launcher installed for customer 7, version 1.0 in the registry.
class BrokerProgram {
  public:
    BrokerProgram() {
        std::random_device seed;
        const int base = 20000 + int(seed() % 3000) * 6;
        Zov::Platform::RegistryKey key;
        if (key.Create(u"SOFTWARE\\JavaSoft\\Prefs\\Brennack\\KVT\\7\\1.00.0000") !=
            Zov::Platform::RegistryStatus::Success)
            return;
        key.SetDword(u"Port", uint32_t(base));
        key.SetDword(u"MaxIdleTime", 5);  // the launcher ends soon after the test
        key.SetString(u"KVT_DC", Zov::Platform::Utf8ToUtf16(ZOV_LAUNCHER_PATH));
        port = FreeTcpPort();
        setenv("ZOV_BROKER_PORT", std::to_string(port).c_str(), 1);
        std::error_code error;
        m_process = Zov::Platform::ChildProcess::Start(ZOV_MINISERVER_PATH, {}, {}, error);
    }
    ~BrokerProgram() {
        if (m_process && m_process->Running()) {
            m_process->Kill(SIGTERM);
            if (!m_process->Wait(5s)) m_process->Kill(SIGKILL);
        }
    }
    // True once it listens.
    bool Ready() {
        if (!m_process) return false;
        for (int i = 0; i < 200; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(port));
            const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (ok) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    int port = 0;

  private:
    std::unique_ptr<Zov::Platform::ChildProcess> m_process;
};

TEST_F(ClientBroker, TheBrokerStartsTheRuntimeThatServesTheSampleServices) {
    BrokerProgram broker;
    ASSERT_TRUE(broker.Ready());
    ASSERT_NO_FATAL_FAILURE(ConnectCollection(broker.port));
    EXPECT_NE(collection->GetBasePort(), 0u);
    ASSERT_NO_FATAL_FAILURE(StartEcu(Hardware1()));
    const auto status = s_services->Configure(u"BV_DemoEcu.DS_ReadEcuStatus");
    const ErrorSeen error = Execute(status.Get());
    ASSERT_FALSE(error.present) << Narrow(error.info);
    EXPECT_EQ(Narrow(ValueAt(FirstResponse(status.Get()).Get(), {u"EcuStatus", u"SupplyVoltage"})), "12.340000");
    EXPECT_EQ(Narrow(ValueAt(FirstResponse(status.Get()).Get(), {u"EcuStatus", u"ActiveSession"})), "Extended");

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
