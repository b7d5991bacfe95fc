// The protocol client against the real runtime, run in this process over memory sockets: the
// session start of a control connection, a data connection joining the session, and the stop; a
// request many times larger than the runtime's receive buffer.
#include <Zov_DC/Client/CommunicationChannel.h>

#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>

#include "InProcessRuntime.h"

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

// The runtime's buffer takes the request in many parts as the runtime reads it; the answer comes
// and the connection stays in step for the next exchange.
TEST(ChannelRuntime, ARequestLargerThanTheRuntimesReceiveBufferArrivesWhole) {
    DcTest::InProcessRuntime runtime;  // stopped however the test ends
    ASSERT_TRUE(runtime.Start());
    CMemSocketFactory factory;
    DcTest::ClientSession client(factory);
    ASSERT_NO_FATAL_FAILURE(client.Open(false));
    client.control.SetTimeout(30);

    CMessageLoadFile load;
    // 3 MiB (the runtime's connections buffer 1.25 MiB), no such file.
    load.text = std::u16string(3 * 512 * 1024, u'x') + u".odx";
    const auto answer = client.control.LoadFile(&load);
    ASSERT_NE(answer, nullptr);
    // The runtime says why it did not load the file, naming the start of the name.
    EXPECT_EQ(answer->text.rfind(std::u16string(260, u'x') + u"...: ", 0), 0u);

    CMessageStopDiagSession stop;
    EXPECT_NE(client.control.StopDiagSession(&stop), nullptr);
}

}  // namespace
