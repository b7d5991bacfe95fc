#pragma once
// The whole system as a COM client uses it: a data collection object connected to the real
// runtime (hosted in this process through the in-process host library, or started by the broker
// as the launcher program), the real bus stack the runtime loads from beside itself, a virtual
// CAN net of this test program's own and the ECU simulator program answering from the sample
// tables. Services are the sample database's, configured as a client configures them.

#include "ConfiguredServiceBuilder.h"
#include "OdxTestDatabase.h"

#include "EndToEnd/EcuProgram.h"

#include <Zov_DC/DataCollection.h>
#include <Zov_DC/DiagLayer.h>

#include <Zov/Platform/SharedMemory.h>
#include <Zov/TestSupport/RuntimeFolders.h>
#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace DcTest {

inline std::string SampleTableText(const std::string& file) {
    std::ifstream in(std::filesystem::path(ZOV_DC_SAMPLES) / "ecusim" / file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
inline std::string Hardware1() { return SampleTableText("DemoEcu.table"); }
inline std::string Hardware2() { return SampleTableText("DemoEcu_HW2.table") + "\n" + Hardware1(); }

inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// An error object's code and text, taken over from an [out] slot.
struct ErrorSeen {
    bool present = false;
    EErrorCode code = E_COMM_TIMEOUT;
    std::u16string info;
};
inline ErrorSeen Seen(IError*& error) {
    ErrorSeen seen;
    if (!error) return seen;
    seen.present = true;
    error->GetErrorCode(&seen.code);
    Bstr info;
    error->GetExtendedInformation(info.Out());
    seen.info = info.Str();
    error->Release();
    error = nullptr;
    return seen;
}

// The extended code without the error code that GetExtendedCode adds in bits 24 to 31.
inline ULONG ExtendedCodeOf(IError* error) {
    ULONG code = 0;
    error->GetExtendedCode(&code);
    return code & 0xFFFFFF;
}

// A parameter of a decoded response by short-name path from the response's root; "#n" steps
// into the n-th item of a field.
inline ComPtr<IParam> ParamAt(IParamStruct* root, const std::vector<std::u16string>& path) {
    ComPtr<IParamStruct> current(root);
    ComPtr<IParam> found;
    for (size_t i = 0; i < path.size() && current; ++i) {
        found.Reset();
        current->GetParamByShortName(Bstr(path[i]).Get(), found.Out());
        if (!found) return {};
        if (i + 1 < path.size() && path[i + 1].size() > 1 && path[i + 1][0] == u'#') {
            ComPtr<IParamField> field;
            if (found.As(field) != S_OK) return {};
            ComPtr<IParamFieldItem> item;
            field->GetFieldItemByIndex(ULONG(std::stoul(Narrow(path[i + 1].substr(1)))), item.Out());
            current = ComPtr<IParamStruct>(item.Get());
            ++i;
            if (i + 1 == path.size()) return ComPtr<IParam>(item.Get());
            continue;
        }
        current.Reset();
        found.As(current);
    }
    return found;
}

inline std::u16string ValueAt(IResponse* response, const std::vector<std::u16string>& path) {
    if (!response) return u"<no response>";
    ComPtr<IParamStruct> root;
    response->GetParamResponse(root.Out());
    if (!root) return u"<no parameters>";
    ComPtr<IParamValue> value;
    if (const auto param = ParamAt(root.Get(), path)) param.As(value);
    if (!value) return u"<none>";
    Bstr text;
    value->GetValue(text.Out());
    return text.Str();
}

inline ComPtr<IResponse> FirstResponse(IServiceConfigured* service) {
    ComPtr<IResponse> response;
    service->GetResponseByIndex(0, response.Out());
    return response;
}

inline ULONG ResponseCountOf(IServiceConfigured* service) {
    ULONG count = 0;
    service->GetResponseCount(&count);
    return count;
}

// The sample database through the COM objects, loaded once per test program.
class SampleServices {
  public:
    SampleServices() : m_database(std::filesystem::path(ZOV_DC_SAMPLES) / "odx" / "DemoEcu.odx") {
        if (m_database.LoadCode() != 0) return;
        m_container = ComPtr<CDiagLayerContainer>::Attach(CreateDiagLayerContainerObject());
        COdxLoadContext context;
        IError* error = nullptr;
        m_container->LoadFromOdx(m_database.Container(), 0, &context, &error, nullptr);
        if (error) {
            error->Release();
            m_container.Reset();
        }
    }
    bool Loaded() const { return bool(m_container); }

    // A configured copy of the service of an ODX id, with request values by short name.
    ComPtr<IServiceConfigured> Configure(const std::u16string& odxId,
                                         const std::map<std::u16string, std::u16string>& request = {}) const {
        ULONG count = 0;
        m_container->GetDiagLayerCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            ComPtr<IDiagLayer> layer;
            m_container->GetDiagLayerByIndex(i, layer.Out());
            ComPtr<IService> service;
            if (!layer || layer->GetServiceByID(Bstr(odxId).Get(), service.Out()) != S_OK || !service) continue;
            auto configured = ConfiguredCopy(service.Get(), u"DemoEcu.odx");
            ComPtr<IParamStruct> params;
            configured->GetParamRequest(params.Out());
            for (const auto& [name, text] : request) {
                ComPtr<IParamValue> value;
                if (const auto param = ParamAt(params.Get(), {name})) param.As(value);
                if (value) value->SetValue(Bstr(text).Get());
            }
            return configured;
        }
        return {};
    }

  private:
    OdxTestDatabase m_database;
    ComPtr<CDiagLayerContainer> m_container;
};

// Settings of the runtime (a registry and the sample folders) and the CAN domain of this test
// program, for the whole program: the runtime and every simulator program it starts see them.
class ClientEndToEndEnvironment {
  public:
    ClientEndToEndEnvironment() : m_folder("zov-dc-e2e") {
        std::filesystem::create_directories(m_folder / "registry");
        setenv("ZOV_REGISTRY", (m_folder / "registry").c_str(), 1);
        Zov::TestSupport::SetRuntimeFolders(std::string(ZOV_DC_SAMPLES) + "/odx/", std::string(ZOV_DC_SAMPLES) + "/projects/");
        m_domain = "zovdc" + std::to_string(::getpid());
        setenv("ZOV_CANDRV_DOMAIN", m_domain.c_str(), 1);
    }
    ~ClientEndToEndEnvironment() {
        Zov::Platform::SharedMemory::Remove("can", "candrv." + m_domain + ".net1");
    }
    const std::filesystem::path& Folder() const { return m_folder.Path(); }

  private:
    Zov::TestSupport::TempFolder m_folder;
    std::string m_domain;
};

struct Expected {
    std::vector<std::u16string> path;
    std::u16string value;
};

struct ServiceCase {
    const char* name;
    std::u16string service;
    std::map<std::u16string, std::u16string> request;
    bool hardware2;
    std::string tableInFront;
    std::u16string responseId;  // the ODX id of the response the answer matched
    std::vector<Expected> expected;
};

// Every service of the sample database: request values, the simulator's rules in front of the
// sample table, the response the answer must match and values of its decoded parameters.
inline std::vector<ServiceCase> SampleServiceCases() {
    return {
        ServiceCase{"SessionControl", u"BV_DemoEcu.DS_ExtendedSession", {}, false, "", u"BV_DemoEcu.PR_ExtendedSession",
                    {{{u"SessionType"}, u""}, {{u"P2ServerMax"}, u"50"}, {{u"P2StarServerMax"}, u"500"}}},
        ServiceCase{"SegmentedIdentification", u"BV_DemoEcu.DS_ReadVin", {}, false, "", u"BV_DemoEcu.PR_ReadVin",
                    {{{u"DataIdentifier"}, u""}, {{u"Vin"}, u"WZV1DEMO0ECU12345"}}},
        ServiceCase{"HardwareVersion", u"BV_DemoEcu.DS_ReadHardwareVersion", {}, true, "",
                    u"BV_DemoEcu.PR_ReadHardwareVersion", {{{u"HardwareVersion"}, u"H02"}}},
        ServiceCase{"ScaledValueAndTextTableInAStructure", u"BV_DemoEcu.DS_ReadEcuStatus", {}, false, "",
                    u"BV_DemoEcu.PR_ReadEcuStatus",
                    {{{u"EcuStatus", u"SupplyVoltage"}, u"12.340000"}, {{u"EcuStatus", u"ActiveSession"}, u"Extended"}}},
        // 11.5 V is raw 1150 (047E): only that request is answered positively here.
        ServiceCase{"WriteScaledValue", u"BV_DemoEcu.DS_WriteLowVoltageThreshold", {{u"LowVoltageThreshold", u"11.5"}},
                    false, "2EF1A1047E = 6EF1A1\n2EF1A1* = 7F2E13\n", u"BV_DemoEcu.PR_WriteLowVoltageThreshold", {}},
        ServiceCase{"WriteTextTableValue", u"BV_DemoEcu.DS_WriteStartupSession", {{u"StartupSession", u"Extended"}},
                    false, "", u"BV_DemoEcu.PR_WriteStartupSession", {}},
        ServiceCase{"NegativeResponse", u"BV_DemoEcu.DS_WriteStartupSession", {{u"StartupSession", u"Default"}}, false,
                    "", u"BV_DemoEcu.NR_General", {{{u"RequestServiceId"}, u""}, {{u"NRC"}, u"requestOutOfRange"}}},
        ServiceCase{"DtcRecordsOfAField", u"BV_DemoEcu.DS_ReadDtcByStatusMask", {{u"DtcStatusMask", u"8"}}, false,
                    "190208 = 5902FF 010000 2F C10000 08\n1902* = 7F1931\n", u"BV_DemoEcu.PR_ReadDtcByStatusMask",
                    {{{u"ReportType"}, u""},
                     {{u"DtcStatusAvailabilityMask"}, u"255"},
                     {{u"DtcRecords", u"#0", u"StatusOfDtc"}, u"47"},
                     {{u"DtcRecords", u"#1", u"StatusOfDtc"}, u"8"}}},
        ServiceCase{"RoutineWithResponsePending", u"BV_DemoEcu.DS_StartSelfTest", {}, false, "",
                    u"BV_DemoEcu.PR_StartSelfTest", {{{u"SelfTestResult"}, u"Passed"}}},
        ServiceCase{"VariantService", u"EV_DemoEcu_HW2.DS_ReadBootVersion", {}, true, "",
                    u"EV_DemoEcu_HW2.PR_ReadBootVersion", {{{u"BootVersion"}, u"B07"}}}};
}

// A connected data collection object with one channel, and the simulator program.
class ClientEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_environment = new ClientEndToEndEnvironment();
        s_services = new SampleServices();
    }
    static void TearDownTestSuite() {
        delete s_services;
        s_services = nullptr;
        delete s_environment;
        s_environment = nullptr;
    }
    void TearDown() override {
        channel.Reset();
        if (collection) collection->Disconnect();
        collection.Reset();
        ecu.reset();
    }

    // Connects in process (base port 0) or through the broker at `brokerPort`; with `direct`, to
    // the runtime at that base port of loopback.
    void ConnectCollection(LONG basePort, bool direct = false) {
        ASSERT_TRUE(s_services->Loaded());
        collection = ComPtr<CDataCollection>::Attach(CreateDataCollectionObject());
        collection->SetTimeout(20);
        IError* error = nullptr;
        const Bstr host(basePort == 0 ? u"localhost" : u"127.0.0.1");
        ASSERT_EQ(direct ? collection->Connect(host.Get(), 7, basePort, &error)
                         : collection->ConnectEx(host.Get(), 7, Bstr(u"1.0").Get(), basePort, &error),
                  S_OK);
        const ErrorSeen seen = Seen(error);
        ASSERT_FALSE(seen.present) << seen.code << " " << Narrow(seen.info);
        channel = NewChannel();
        ASSERT_TRUE(channel);
    }
    ComPtr<IDataCollectionChannel> NewChannel() {
        ComPtr<IDataCollectionChannel> made;
        collection->GetNewDataCollectionChannel(made.Out());
        if (made) made->SetTimeout(20);
        return made;
    }

    // Executes once; the error object seen, if any.
    ErrorSeen Execute(IServiceConfigured* service, IDataCollectionChannel* on = nullptr) {
        IError* error = nullptr;
        IServiceConfigured* s = service;
        (on ? on : channel.Get())->ExecuteService(&s, 2, 0, -1, &error);
        return Seen(error);
    }

    // Starts the simulator on `table` and waits until it answers.
    void StartEcu(const std::string& table) {
        ecu.reset();
        ecu = std::make_unique<EndToEnd::EcuProgram>(table);
        ASSERT_TRUE(ecu->Started()) << ecu->Error();
        const auto probe = s_services->Configure(u"BV_DemoEcu.DS_ReadHardwareVersion");
        ASSERT_TRUE(probe);
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (!Execute(probe.Get()).present && ResponseCountOf(probe.Get()) == 1) return;
        }
        FAIL() << "the simulator program did not answer";
    }

    // Starts the simulator on the sample table for client programs: checked through a connection
    // of this test's own, closed again so that only the programs' runtimes are left.
    void StartSampleEcu() {
        ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
        ASSERT_NO_FATAL_FAILURE(StartEcu(Hardware1()));
        channel.Reset();
        collection->Disconnect();
    }

    // Whether the tester sends a status read within `wait` from now: a listener opened now sees
    // only what is sent from now on.
    static bool RunIsOn(std::chrono::milliseconds wait) {
        EndToEnd::EcuFrameWatch bus;
        return bus.Open() && bus.WaitForRequest(EndToEnd::StatusRead(), wait);
    }
    static bool RunIsQuiet() { return !RunIsOn(std::chrono::seconds(1)); }

    // Starts the simulator as the case says and checks the service's decoded answer.
    void ExpectDecoded(const ServiceCase& c) {
        ASSERT_NO_FATAL_FAILURE(StartEcu(c.tableInFront + "\n" + (c.hardware2 ? Hardware2() : Hardware1())));
        const auto service = s_services->Configure(c.service, c.request);
        ASSERT_TRUE(service);
        const ErrorSeen error = Execute(service.Get());
        ASSERT_FALSE(error.present) << error.code << " " << Narrow(error.info);
        ASSERT_EQ(ResponseCountOf(service.Get()), 1u);
        const auto response = FirstResponse(service.Get());
        Bstr id;
        response->GetID(id.Out());
        EXPECT_EQ(Narrow(id.Str()), Narrow(c.responseId));
        int64_t stamp = 0;
        response->GetTimestamp(&stamp);
        EXPECT_NE(stamp, 0);
        for (const Expected& e : c.expected) {
            SCOPED_TRACE(Narrow(e.path.back()));
            EXPECT_EQ(Narrow(ValueAt(response.Get(), e.path)), Narrow(e.value));
        }
    }

    static inline ClientEndToEndEnvironment* s_environment = nullptr;
    static inline SampleServices* s_services = nullptr;
    ComPtr<CDataCollection> collection;
    ComPtr<IDataCollectionChannel> channel;
    std::unique_ptr<EndToEnd::EcuProgram> ecu;
};

}  // namespace DcTest
