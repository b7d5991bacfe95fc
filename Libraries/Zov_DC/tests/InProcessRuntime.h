#pragma once
// The real runtime, hosted in this test process over memory sockets (ports are private to the
// process), serving the sample ODX folder, with a settings registry of the test's own; and a
// client session on it: the control connection with its extended session and a data connection.

#include <Zov_DC/Client/CommunicationChannel.h>

#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>
#include <Zov/TestSupport/RuntimeFolders.h>
#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace DcTest {

class InProcessRuntime {
  public:
    static constexpr unsigned kBasePort = 40300;

    InProcessRuntime() : m_registry("zov-dc-runtime") {
        setenv("ZOV_REGISTRY", m_registry.Path().c_str(), 1);
        Zov::TestSupport::SetRuntimeFolders(std::string(ZOV_DC_SAMPLES) + "/odx/", std::string(ZOV_DC_SAMPLES) + "/projects/");
    }
    ~InProcessRuntime() {
        if (m_started) fn_ZovKVTClient_Stop();
    }
    bool Start() {
        m_started = fn_ZovKVTClient_Start(int(kBasePort), 7, L"1.0", -1) == 0;
        return m_started;
    }
    void Stop() {
        if (m_started) fn_ZovKVTClient_Stop();
        m_started = false;
    }

  private:
    Zov::TestSupport::TempFolder m_registry;
    bool m_started = false;
};

// A client's session: control connection (SessionStart, then the extended session whose project
// is built on demand) and one data connection joined to it.
class ClientSession {
  public:
    explicit ClientSession(Zov::DC::ISocketFactory& factory) {
        control.UseSocketFactory(&factory, true);
        data.UseSocketFactory(&factory, true);
        control.SetTimeout(10);
        data.SetTimeout(10);
    }
    // Plain session start; with `extended` also the extended session and the data connection.
    void Open(bool extended = true) {
        ASSERT_NE(control.Connect(u"localhost", InProcessRuntime::kBasePort), 0);
        const auto start = control.ReceiveSessionStart();
        ASSERT_NE(start, nullptr);
        session = start->session;
        if (!extended) return;
        Zov::DC::CMessageStartDiagSessionEx diag;
        diag.customerCode = 7;
        ASSERT_NE(control.StartDiagSessionEx(&diag), nullptr);
        ASSERT_NE(data.Connect(u"localhost", InProcessRuntime::kBasePort + 3), 0);
        Zov::DC::CMessageStartDataSessionEx join;
        join.session = session;
        ASSERT_NE(data.StartDataSessionEx(&join), nullptr);
    }

    Zov::DC::CCommunicationChannel control;
    Zov::DC::CCommunicationChannel data;
    int64_t session = 0;
};

}  // namespace DcTest
