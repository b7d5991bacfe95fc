// Service configuration against the real runtime: the sample database's services configured
// through the mirror, and the runtime's tree (asked for with 701) compared with the mirror's.
#include "ConfiguredServiceBuilder.h"
#include "InProcessRuntime.h"
#include "OdxTestDatabase.h"

#include <Zov_DC/DiagLayer.h>

#include <gtest/gtest.h>

using namespace Zov::DC;
using namespace Zov::DC;
using namespace DcTest;

namespace {

const std::filesystem::path kSampleDatabase = std::filesystem::path(ZOV_DC_SAMPLES) / "odx" / "DemoEcu.odx";

// gtest builds a new fixture for each test, so no mirror, runtime or client carries over. Both
// trees come out as Entry vectors of type, parent id, id, name and one further text, so a plain ==
// compares them whole, ids included. The client is given the factory by reference, so the factory
// is declared first and destroyed after it.
class DC2AgainstRuntime : public ::testing::Test {
  protected:
    // A fatal failure in here makes gtest skip the test body, so the tests can take the loaded
    // container, the running runtime and the open client as given.
    void SetUp() override {
        ASSERT_EQ(database.LoadCode(), 0u);
        container = ComPtr<CDiagLayerContainer>::Attach(CreateDiagLayerContainerObject());
        COdxLoadContext context;
        IError* error = nullptr;
        container->LoadFromOdx(database.Container(), 0, &context, &error, nullptr);
        ASSERT_EQ(error, nullptr);
        ASSERT_TRUE(runtime.Start());
        // A fatal assertion inside Open returns from Open alone; the wrapper makes it end SetUp
        // too.
        ASSERT_NO_FATAL_FAILURE(client.Open());
    }

    // Asks the layers in index order and returns the first service found under the id. An id no
    // layer has gives an empty pointer, which the tests check before they use it.
    ComPtr<IService> Service(const std::u16string& id) {
        ULONG count = 0;
        container->GetDiagLayerCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            ComPtr<IDiagLayer> layer;
            container->GetDiagLayerByIndex(i, layer.Out());
            ComPtr<IService> service;
            if (layer && layer->GetServiceByID(Bstr(id).Get(), service.Out()) == S_OK && service) return service;
        }
        return {};
    }

    // The runtime's description of the service, sorted as the mirror's.
    std::vector<Entry> RuntimeTree(int64_t serviceId) {
        CMessageRequestOdxStructure ask;
        ask.id = serviceId;
        const auto answer = client.data.RequestOdxStructure(&ask);
        std::vector<Entry> out;
        for (const auto& s : answer->structures) out.push_back(EntryOf(s));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<Entry> MirrorTree(int64_t serviceId) {
        // The lease is a named local so that it lasts until DescribeService has read the service
        // the pointer leads to.
        const CProjectLease project = dc2->GetConfigFile();
        const CZovKVTConfigServiceEx* service = project->GetServiceById(serviceId);
        return service ? DescribeService(*service) : std::vector<Entry>{};
    }

    OdxTestDatabase database{kSampleDatabase};
    ComPtr<CDiagLayerContainer> container;
    InProcessRuntime runtime;
    CMemSocketFactory factory;
    ClientSession client{factory};
    ComPtr<CDC2Support> dc2 = ComPtr<CDC2Support>::Attach(CreateDC2SupportObject());
};

TEST_F(DC2AgainstRuntime, SampleServicesConfiguredThroughTheMirrorMatchTheRuntimesTree) {
    const char16_t* services[] = {
        u"BV_DemoEcu.DS_ExtendedSession",        u"BV_DemoEcu.DS_ReadVin",
        u"BV_DemoEcu.DS_ReadEcuStatus",          u"BV_DemoEcu.DS_WriteLowVoltageThreshold",
        u"BV_DemoEcu.DS_WriteStartupSession",    u"BV_DemoEcu.DS_ReadDtcByStatusMask",
    };
    for (const char16_t* id : services) {
        SCOPED_TRACE(std::string(id, id + std::char_traits<char16_t>::length(id)));
        const ComPtr<IService> source = Service(id);
        ASSERT_TRUE(source);
        const auto configured = ConfiguredCopy(source.Get(), u"DemoEcu.odx");
        const auto message = dc2->ExecuteServiceCore(configured.Get(), 1, 0, 0, 0, &client.data, false, true, nullptr);
        ASSERT_NE(message, nullptr);
        const int64_t serviceId = message->services.at(0).serviceId;
        const std::vector<Entry> mirror = MirrorTree(serviceId);
        // An unknown service id gives an empty mirror tree. Without this bound, two empty trees
        // would pass the comparison below.
        EXPECT_GT(mirror.size(), 3u);
        EXPECT_EQ(RuntimeTree(serviceId), mirror);
        // Every data item names an entry the runtime knows.
        for (const auto& item : message->services[0].data) EXPECT_NE(dc2->GetConfigFile()->GetParamById(item.id), nullptr);
    }
}

// Responses added to a known service are suggested to the runtime one by one; its answers make
// the mirror's ids, and both trees stay the same.
TEST_F(DC2AgainstRuntime, ResponsesAddedLaterTakeTheRuntimesIds) {
    const ComPtr<IService> source = Service(u"BV_DemoEcu.DS_WriteStartupSession");
    ASSERT_TRUE(source);
    ULONG responses = 0;
    source->GetResponseCount(&responses);
    // The first execution is to know the first response alone, and the loop below adds those from
    // index 1 on, so there must be a second one.
    ASSERT_GE(responses, 2u);
    const auto configured = ConfiguredCopy(source.Get(), u"DemoEcu.odx", 1);
    const auto first = dc2->ExecuteServiceCore(configured.Get(), 1, 0, 0, 0, &client.data, false, true, nullptr);
    ASSERT_NE(first, nullptr);
    const int64_t serviceId = first->services.at(0).serviceId;
    // Read between the two executions: only ids given to the added responses can then raise it.
    const int64_t lastServer = dc2->GetConfigFile()->GetLastIdServer();

    for (ULONG i = 1; i < responses; ++i) {
        ComPtr<IResponse> response;
        source->GetResponseByIndex(i, response.Out());
        configured->AddResponse(response.Get());
    }
    const auto second = dc2->ExecuteServiceCore(configured.Get(), 1, 0, 0, 0, &client.data, false, true, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_GT(dc2->GetConfigFile()->GetLastIdServer(), lastServer);
    const std::vector<Entry> mirror = MirrorTree(serviceId);
    // Type 14 is a negative response. With three responses in the source, the two added ones must
    // show up as two such entries.
    EXPECT_EQ(std::count_if(mirror.begin(), mirror.end(), [](const Entry& e) { return std::get<0>(e) == 14; }),
              int(responses) - 1);
    EXPECT_EQ(RuntimeTree(serviceId), mirror);

    // The runtime still answers the control connection: the session is alive.
    CMessageStopDiagSession stop;
    EXPECT_NE(client.control.StopDiagSession(&stop), nullptr);
}

}  // namespace
