// Services of the UDS ECU database executed through the real bus stack: the pass-through
// library ZOV00132, the generic protocol layer ZovProt and, in place of the ISO 15765
// library, the test protocol library, whose answers the test scripts. The three lie in a
// folder of their own beside the test program (see RealPassThruStack.cmake).

#include "Service/ServiceStubFixture.h"

#include <Zov/Platform/SharedLibrary.h>
#include <Zov/Platform/SharedMemory.h>

#include <cstdlib>
#include <unistd.h>

namespace ServiceTest {
namespace {

std::filesystem::path RealStackFolder() { return Zov::Platform::ExecutableFolder() / "passthru-real"; }

class RealPassThruStack : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_database = new UdsEcuDatabase(); }
    static void TearDownTestSuite() {
        delete s_database;
        s_database = nullptr;
    }
    void SetUp() override {
        // The protocol library opens its CAN net on the virtual bus: a private one.
        domain_ = "kvtdcstack" + std::to_string(getpid());
        setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
        ASSERT_EQ(s_database->LoadCode(), 0u) << s_database->Failure();
        ASSERT_EQ(protocol_.Load("Zov15765", RealStackFolder()), Zov::Platform::LibraryStatus::Success)
            << protocol_.LastError();
        setScript_ = protocol_.FunctionNamed<int (*)(const char*)>("ZovTestProt_SetSharedScript");
        ASSERT_TRUE(setScript_);
        service = std::make_unique<TestService>(RealStackFolder());
    }
    void TearDown() override {
        service.reset();
        if (setScript_) setScript_("");
        Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net1");
    }
    // Answers of the ECU: request PDU (as the ISO 15765 adapter frames it) -> answer PDU.
    void Script(const std::vector<std::pair<std::string, std::string>>& rules) {
        std::string script;
        for (const auto& [request, answer] : rules) script += Framed(request) + " = " + answer + "\n";
        ASSERT_EQ(setScript_(script.c_str()), 1);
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
    Zov::Platform::SharedLibrary protocol_;
    int (*setScript_)(const char*) = nullptr;
    std::unique_ptr<TestService> service;
};

TEST_F(RealPassThruStack, IdentificationAndServiceRunThroughTheStack) {
    Script({{"22F193", "62F193483031"}, {"22F1A0", "62F1A004D203"}});
    const KVTDataResponseList responses = Run(u"ReadEcuStatus");
    ASSERT_EQ(responses.size(), 1u);
    const CZovKVTDataResponse& r = responses.front();
    EXPECT_EQ(r.fn_GetResponseId(), u"BV_DemoEcu.PR_ReadEcuStatus");
    EXPECT_EQ(r.fn_GetIsNegResponse(), 0);
    EXPECT_EQ(ValueAt(r, {u"EcuStatus", u"ActiveSession"}), u"Extended");
    // The protocol library's time stamp: its second request on the handle.
    EXPECT_EQ(r.fn_GetTimestamp(), 2u);

    // The channel stays for the next service of the same protocol.
    Script({{"22F1A0", "7F2231"}});
    const KVTDataResponseList refused = Run(u"ReadEcuStatus");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front().fn_GetResponseId(), u"BV_DemoEcu.NR_General");
    EXPECT_EQ(refused.front().fn_GetIsNegResponse(), 1);
    EXPECT_EQ(ValueAt(refused.front(), {u"NRC"}), u"requestOutOfRange");
}

TEST_F(RealPassThruStack, AnEcuThatDoesNotAnswerIsAnError) {
    Script({{"22F193", "62F193483031"}});
    const std::optional<Thrown> error = ErrorOf([&] { Run(u"ReadEcuStatus"); });
    ASSERT_TRUE(error);
    // The protocol library's own code reaches the engine unchanged (connect flag 0x200).
    EXPECT_EQ(error->kind, "protocol");
    EXPECT_EQ(error->code, 0xC0006u);  // the test protocol library: no answer scripted
}

}  // namespace
}  // namespace ServiceTest
