// Services of the UDS ECU database executed through the whole real bus stack: ZOV00132,
// ZovProt and the ISO 15765 library over the virtual CAN bus to the ECU simulator. The three
// libraries lie in a folder of their own beside the test program (see RealPassThruStack.cmake).
// The database's P2 is raised to 1 s: the ECU's answer passes through several threads.

#include "Service/ServiceStubFixture.h"

#include "EcuSimulator.h"

#include <Zov/Platform/SharedMemory.h>

#include <cstdlib>
#include <unistd.h>

namespace ServiceTest {
namespace {

std::filesystem::path IsoStackFolder() { return Zov::Platform::ExecutableFolder() / "passthru-iso"; }

class RealIsoStack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_database = new UdsEcuDatabase(UdsEcuDatabase::Form::Xml, {}, UdsEcuDatabase::P2::Raised);
    }
    static void TearDownTestSuite() {
        delete s_database;
        s_database = nullptr;
    }
    void SetUp() override {
        domain_ = "kvtdciso" + std::to_string(getpid());
        setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
        ASSERT_EQ(s_database->LoadCode(), 0u) << s_database->Failure();
        service = std::make_unique<TestService>(IsoStackFolder());
    }
    void TearDown() override {
        service.reset();
        ecu_.reset();
        Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net1");
    }
    // The ECU on net 1, request 7E0, response 7E8, answering from `rules`.
    void StartEcu(const std::string& rules) {
        std::string error;
        auto table = Zov::EcuSim::ParseTable(rules, error);
        ASSERT_TRUE(table) << error;
        ecu_ = std::make_unique<Zov::EcuSim::Simulator>(std::move(*table));
        ASSERT_TRUE(ecu_->Start(error)) << error;
    }
    KVTDataResponseList Run(const std::u16string& shortName) {
        KVTDataResponseList responses;
        CZovKVTDataStructure request;
        service->fn_ExecuteService(1, s_database->Base()->GetServiceBySN(shortName).Get(), &request, responses,
                                   false, false, false, nullptr);
        return responses;
    }

    static inline UdsEcuDatabase* s_database = nullptr;
    std::string domain_;
    std::unique_ptr<Zov::EcuSim::Simulator> ecu_;
    std::unique_ptr<TestService> service;
};

TEST_F(RealIsoStack, ServicesReachTheSimulatedEcuAndItsAnswersAreDecoded) {
    StartEcu("22F193 = 62F193483031\n22F1A0 = 62F1A004D203\n");
    const KVTDataResponseList responses = Run(u"ReadEcuStatus");
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses.front().fn_GetResponseId(), u"BV_DemoEcu.PR_ReadEcuStatus");
    EXPECT_EQ(responses.front().fn_GetIsNegResponse(), 0);
    EXPECT_EQ(ValueAt(responses.front(), {u"EcuStatus", u"ActiveSession"}), u"Extended");
}

TEST_F(RealIsoStack, ASilentEcuIsTheLibrarysTimeOut) {
    StartEcu("22F193 = 62F193483031\n22F1A0 = -\n");
    const std::optional<Thrown> error = ErrorOf([&] { Run(u"ReadEcuStatus"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "protocol");
}

}  // namespace
}  // namespace ServiceTest
