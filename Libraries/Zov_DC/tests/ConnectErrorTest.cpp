// What a failed connection hands back: the error object of the exchange that failed, its label
// as the text and its message id as the extended code ("Connect" 0, "SessionStart" 600,
// "StartDiagSessionEx" 205), or an unexpected answer's id as decimal text and code.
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

TEST(ConnectErrors, ARefusedConnectionIsTheConnectExchangesError) {
    const unsigned port = KVTTest::FreeBasePort();
    ASSERT_NE(port, 0u);
    for (const bool broker : {false, true}) {
        SCOPED_TRACE(broker ? "broker" : "runtime");
        auto collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
        IError* error = nullptr;
        if (broker)
            collection->ConnectEx(Bstr(u"127.0.0.1").Get(), 7, Bstr(u"").Get(), LONG(port), &error);
        else
            collection->Connect(Bstr(u"127.0.0.1").Get(), 7, LONG(port), &error);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(ExtendedCodeOf(error), 0u);
        const ErrorSeen seen = Seen(error);
        EXPECT_EQ(seen.code, E_COMM_TIMEOUT);
        EXPECT_EQ(Narrow(seen.info), "Connect");
    }
}

// Ports of a runtime other than its base port, and other programs, accept the connection but do
// not start a session.
TEST(ConnectErrors, APeerThatIsNotARuntimesBasePortFailsTheSessionsStart) {
    struct Case {
        const char* name;
        bool sessionStart;  // the peer sends a session start first
        int64_t answer;     // then this id, or 0: it closes the connection
        int64_t value;      // and this value after it, when not 0
        EErrorCode code;
        const char* info;
        ULONG extendedCode;
    };
    const Case cases[] = {
        {"closes at once", false, 0, 0, E_COMM_TIMEOUT, "SessionStart", 600},
        // The session start is read as its id and session together: the id is judged then.
        {"answers another message", false, 999, 1, E_COMM_PROTOCOL, "999", 999},
        {"answers another message that ends early", false, 999, 0, E_COMM_TIMEOUT, "SessionStart", 600},
        {"no diagnostic session", true, 0, 0, E_COMM_TIMEOUT, "StartDiagSessionEx", 205},
        {"another answer to the diagnostic session", true, 600, 0, E_COMM_PROTOCOL, "600", 600},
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
        if (c.answer && c.value)
            peer.Send(Answer().Long(c.answer).Long(c.value));
        else if (c.answer)
            peer.Send(Answer().Long(c.answer));
        else
            peer.ClosePeer();
        const auto [seen, extended] = outcome.get();
        EXPECT_TRUE(seen.present);
        EXPECT_EQ(seen.code, c.code);
        EXPECT_EQ(Narrow(seen.info), c.info);
        EXPECT_EQ(extended, c.extendedCode);
        VARIANT_BOOL connected = 1;
        collection->GetIsConnected(&connected);
        EXPECT_EQ(connected, 0);
    }
}

}  // namespace
}  // namespace DcTest
