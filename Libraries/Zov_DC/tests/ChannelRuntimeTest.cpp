// The protocol client against the real runtime, run in this process over memory sockets: the
// session start of a control connection, a data connection joining the session, and the stop.
#include <Zov_DC/Client/CommunicationChannel.h>

#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>

#include <gtest/gtest.h>

using namespace Zov::DC;

namespace {

constexpr unsigned kBasePort = 40200;  // memory ports are private to this process

TEST(ChannelRuntime, ControlAndDataSessionsAgainstTheInProcessRuntime) {
    ASSERT_EQ(fn_ZovKVTClient_Start(kBasePort, 7, L"1.0", -1), 0);
    CMemSocketFactory factory;
    {
        CCommunicationChannel control;
        control.UseSocketFactory(&factory, true);
        control.SetTimeout(10);
        ASSERT_NE(control.Connect(u"localhost", kBasePort), 0);
        const auto start = control.ReceiveSessionStart();
        ASSERT_NE(start, nullptr);
        EXPECT_NE(start->session, 0);

        CCommunicationChannel data;
        data.UseSocketFactory(&factory, true);
        data.SetTimeout(10);
        ASSERT_NE(data.Connect(u"localhost", kBasePort + 3), 0);
        CMessageStartDataSessionEx join;
        join.session = start->session;
        EXPECT_NE(data.StartDataSessionEx(&join), nullptr);

        CMessageStopDiagSession stop;
        EXPECT_NE(control.StopDiagSession(&stop), nullptr);
    }
    EXPECT_EQ(fn_ZovKVTClient_Stop(), 0);
}

}  // namespace
