// What a failed connection tells the caller: the address it tried, why it failed (nothing
// listens, a peer that is not a runtime's base port) and what to do, under the usual codes.
#include "ClientEndToEnd.h"
#include "FreePorts.h"
#include "ScriptedServer.h"

#include <future>
#include <string>

namespace DcTest {
namespace {

using namespace std::chrono_literals;
using Zov::DC::Testing::Answer;
using Zov::DC::Testing::ScriptedServer;

ULONG ExtendedCodeOf(IError* error) {
    ULONG code = 0;
    error->GetExtendedCode(&code);
    return code;
}

TEST(ConnectErrors, ARefusedConnectionNamesTheAddressAndWhatIsMissing) {
    const unsigned port = KVTTest::FreeBasePort();
    ASSERT_NE(port, 0u);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    struct Case {
        const char* name;
        bool broker;
        std::string text;
    };
    const Case cases[] = {
        {"runtime", false,
         "Connect: " + address +
             " refused the connection: no runtime listens on that port. Start the runtime (scripts/run serves base "
             "port 40000) or connect to the base port it serves."},
        {"broker", true,
         "Connect: " + address +
             " refused the connection: no broker listens on that port. Start the broker ZovKVTMiniServer "
             "(ZOV_BROKER_PORT sets its port, 39999 by default), or connect to a runtime's base port directly (Connect "
             "with any base port but 40000)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
        IError* error = nullptr;
        if (c.broker)
            collection->ConnectEx(Bstr(u"127.0.0.1").Get(), 7, Bstr(u"").Get(), LONG(port), &error);
        else
            collection->Connect(Bstr(u"127.0.0.1").Get(), 7, LONG(port), &error);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(ExtendedCodeOf(error), 0u);  // "Connect", 0
        const ErrorSeen seen = Seen(error);
        EXPECT_EQ(seen.code, E_COMM_TIMEOUT);
        EXPECT_EQ(Narrow(seen.info), c.text);
    }
}

// Ports of a runtime other than its base port, and other programs, accept the connection but do
// not start a session: the text says so, with the address.
TEST(ConnectErrors, APeerThatIsNotARuntimesBasePortIsNamed) {
    struct Case {
        const char* name;
        bool sessionStart;      // the peer sends a session start first
        int64_t answer;         // then this id, or 0: it closes the connection
        EErrorCode code;
        std::string text;       // after the address
        ULONG extendedCode;
    };
    const std::string hint =
        ": it is not a runtime's base port. A runtime's base port is the first of its six ports (scripts/run serves "
        "base port 40000); the broker's port is reached with Connect at base port 40000 or ConnectEx.";
    const Case cases[] = {
        {"closes at once", false, 0, E_COMM_TIMEOUT,
         " accepted the connection but sent no session start (it closed the connection, or sent nothing within 180 s)" +
             hint,
         600},
        {"answers another message", false, 999, E_COMM_PROTOCOL,
         " answered message 999 where a runtime's base port sends its session start (600)" + hint, 999},
        {"no diagnostic session", true, 0, E_COMM_TIMEOUT,
         " accepted the connection but sent no answer to the diagnostic-session start (it closed the connection, or "
         "sent nothing within 180 s)" + hint,
         205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
        ScriptedServer peer;
        auto outcome = std::async(std::launch::async, [&] {
            IError* error = nullptr;
            collection->Connect(Bstr(u"127.0.0.1").Get(), 7, LONG(peer.Port()), &error);
            const ULONG extended = error ? ExtendedCodeOf(error) : 0;
            return std::make_pair(Seen(error), extended);
        });
        ASSERT_TRUE(peer.Accept());
        if (c.sessionStart) {
            peer.Send(Answer().Long(600).Long(1).Long(602));
            peer.Received(3000ms);  // the diagnostic-session start
        }
        if (c.answer)
            peer.Send(Answer().Long(c.answer));
        else
            peer.ClosePeer();
        const auto [seen, extended] = outcome.get();
        EXPECT_EQ(seen.code, c.code);
        const std::string address = "127.0.0.1:" + std::to_string(peer.Port());
        const std::string label = c.answer ? std::to_string(c.answer) : c.sessionStart ? "StartDiagSessionEx" : "SessionStart";
        EXPECT_EQ(Narrow(seen.info), label + ": " + address + c.text);
        EXPECT_EQ(extended & 0xFFFFFF, c.extendedCode);
        VARIANT_BOOL connected = 1;
        collection->GetIsConnected(&connected);
        EXPECT_EQ(connected, 0);
    }
}

}  // namespace
}  // namespace DcTest
