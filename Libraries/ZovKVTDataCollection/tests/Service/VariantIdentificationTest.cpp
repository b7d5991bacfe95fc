// Identification of the ECU variant of the database's base variant against the scripted
// pass-through stand-in: when it runs, what it asks, what fn_GetVariant reports, and the
// loading of the identified variant under the container's exclusive lock, from the binary
// container on demand.

#include "Service/ServiceStubFixture.h"
#include "Zov/TestSupport/TempFolder.h"

#include <Zov/Lock/Guard.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTOdxReader/ZovODXFile.h>

namespace ServiceTest {
namespace {

const std::string kReadHardwareVersion = Framed("22F193");
const std::string kReadEcuStatus = Framed("22F1A0");

class VariantIdentification : public ServiceStubTest {
protected:
    void QueueEcuStatus() { Queue({0x62, 0xF1, 0xA0, 0x00, 0x64, 0x01}); }

    std::u16string GetVariant(CZovODXService* s, uint32_t* state, bool force = false, uint32_t net = 1,
                              Zov::Lock::CGuardShared* guard = nullptr) {
        CZovKVTDataStructure request;
        return service->fn_GetVariant(net, s, &request, state, force, guard);
    }
};

TEST_F(VariantIdentification, RunsOncePerBaseVariantAndNet) {
    QueueIdentification("H02");
    QueueEcuStatus();
    QueueEcuStatus();
    Run(BaseService(u"ReadEcuStatus"), 1);
    Run(BaseService(u"ReadEcuStatus"), 1);
    // Both variants were asked in turn; the second service needs no identification.
    EXPECT_EQ(Written(),
              (std::vector<std::string>{kReadHardwareVersion, kReadHardwareVersion, kReadEcuStatus, kReadEcuStatus}));
    uint32_t state = 0;
    EXPECT_EQ(GetVariant(BaseService(u"ReadVin"), &state), u"EV_DemoEcu_HW2");
    EXPECT_EQ(state, CZovKVTService::VARIANT_STATE_ECU);
    EXPECT_EQ(Written().size(), 4u);

    // Another net is another ECU: identified anew.
    const size_t mark = Mark();
    QueueIdentification("H01");
    QueueEcuStatus();
    Run(BaseService(u"ReadEcuStatus"), 2);
    EXPECT_EQ(Written(mark), (std::vector<std::string>{kReadHardwareVersion, kReadEcuStatus}));
    EXPECT_EQ(GetVariant(BaseService(u"ReadVin"), &state, false, 2), u"EV_DemoEcu_HW1");
    EXPECT_EQ(state, CZovKVTService::VARIANT_STATE_ECU);
}

TEST_F(VariantIdentification, VariantServicesRunInPlaceOfTheBaseVariants) {
    // Only the second hardware has the boot version service; asked through its variant, it
    // runs as it is.
    Queue({0x62, 0xF1, 0x80, 'B', '0', '7'});
    CZovODXService* bootVersion = Variant(u"EV_DemoEcu_HW2")->GetServiceBySN(u"ReadBootVersion").Get();
    ASSERT_TRUE(bootVersion);
    KVTDataResponseList responses = Run(bootVersion);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(ValueAt(responses.front(), {u"BootVersion"}), u"B07");
    // A service of a variant never identifies.
    EXPECT_EQ(Written(), (std::vector<std::string>{Framed("22F180")}));
}

TEST_F(VariantIdentification, GetVariantReportsTheBaseVariantWhenNoVariantMatches) {
    struct Case {
        const char* what;
        std::string hardware;
        std::u16string expected;
        uint32_t state;
    };
    const Case cases[] = {
        {"first variant", "H01", u"EV_DemoEcu_HW1", CZovKVTService::VARIANT_STATE_ECU},
        {"second variant", "H02", u"EV_DemoEcu_HW2", CZovKVTService::VARIANT_STATE_ECU},
        // The expected values are compared exactly.
        {"letter case differs", "h01", u"BV_DemoEcu", CZovKVTService::VARIANT_STATE_BASE},
        {"unknown hardware", "H03", u"BV_DemoEcu", CZovKVTService::VARIANT_STATE_BASE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stub->Reset();
        service = std::make_unique<TestService>(KVTTest::StubFolder());
        QueueIdentification(c.hardware);
        uint32_t state = 0;
        EXPECT_EQ(GetVariant(BaseService(u"ReadVin"), &state), c.expected);
        EXPECT_EQ(state, c.state);
    }
}

TEST_F(VariantIdentification, ForcedQueryIdentifiesAgain) {
    uint32_t state = 0;
    QueueIdentification("H01");
    EXPECT_EQ(GetVariant(BaseService(u"ReadVin"), &state), u"EV_DemoEcu_HW1");
    // Known: not asked again.
    EXPECT_EQ(GetVariant(BaseService(u"ReadVin"), &state), u"EV_DemoEcu_HW1");
    EXPECT_EQ(Written().size(), 1u);
    // Forced: the ECU was exchanged meanwhile.
    QueueIdentification("H02");
    EXPECT_EQ(GetVariant(BaseService(u"ReadVin"), &state, true), u"EV_DemoEcu_HW2");
    EXPECT_EQ(Written().size(), 3u);
    // Without a service nothing is reported and the state stays.
    state = 99;
    EXPECT_EQ(GetVariant(nullptr, &state), u"");
    EXPECT_EQ(state, 99u);
}

TEST_F(VariantIdentification, VariantOfAnotherBaseVariantIsNeverReported) {
    // A second base variant without ECU variants, with a service of its own.
    ZovODXTesting::Named<CZovODXBaseVariant> other;
    other.Identify(u"OtherEcu", u"BV_OtherEcu", s_database->Ids().Lookup(u"BV_OtherEcu"));
    auto otherService = std::make_unique<ZovODXTesting::Service>(u"BV_OtherEcu.DS_ReadVin", *BaseService(u"ReadVin"),
                                                                 s_database->Ids(), other);
    uint32_t state = 0;
    QueueIdentification("H01");
    EXPECT_EQ(GetVariant(BaseService(u"ReadVin"), &state), u"EV_DemoEcu_HW1");
    EXPECT_EQ(state, CZovKVTService::VARIANT_STATE_ECU);

    EXPECT_EQ(GetVariant(otherService.get(), &state), u"BV_OtherEcu");
    EXPECT_EQ(state, CZovKVTService::VARIANT_STATE_BASE);

    // Back at the first base variant: identified anew.
    QueueIdentification("H02");
    EXPECT_EQ(GetVariant(BaseService(u"ReadVin"), &state), u"EV_DemoEcu_HW2");
    EXPECT_EQ(state, CZovKVTService::VARIANT_STATE_ECU);
}

TEST_F(VariantIdentification, FailedIdentificationFailsTheServiceAndIsRepeated) {
    // No answer to the identification: the service fails with the time-out.
    const std::optional<Thrown> error = ErrorOf([&] { Run(BaseService(u"ReadEcuStatus")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ZOV_PASSTHRU_ERR_BUFFER_EMPTY);
    EXPECT_EQ(Written(), (std::vector<std::string>{kReadHardwareVersion}));

    const size_t mark = Mark();
    QueueIdentification("H01");
    QueueEcuStatus();
    Run(BaseService(u"ReadEcuStatus"));
    EXPECT_EQ(Written(mark), (std::vector<std::string>{kReadHardwareVersion, kReadEcuStatus}));
}

// An ECU variant that answers every service name with one service of its base variant, as a
// database may lend a base variant's service to its variants without a copy of their own.
struct LendingVariant : ZovODXTesting::EcuVariant {
    using CZovODXElementId::setID;
    Zov::Pointer::CPtrUse<CZovODXService> GetServiceBySN(const std::u16string&) const override {
        return Zov::Pointer::CPtrUse<CZovODXService>(lent);
    }
    CZovODXService* lent = nullptr;
};

// The identification service of such a variant belongs to a base variant with ECU variants.
// Run as part of an identification, it is not identified for again: that would ask for the
// same service once more, and so on until the stack is spent.
TEST_F(VariantIdentification, ServicesRunByAnIdentificationNeverIdentifyAgain) {
    ZovODXTesting::Named<CZovODXBaseVariant> base;
    base.Identify(u"LendingEcu", u"BV_LendingEcu", s_database->Ids().Lookup(u"BV_LendingEcu"));
    std::unique_ptr<ZovODXTesting::Service> hardwareVersion =
        CopyService(*BaseService(u"ReadHardwareVersion"), base, u"BV_LendingEcu.DS_ReadHardwareVersion");

    LendingVariant variant;
    variant.setID(u"EV_LendingEcu");
    variant.lent = hardwareVersion.get();
    auto* parameter = new ZovODXTesting::MatchingParameter();
    parameter->setDiagCommSnref(u"ReadHardwareVersion");
    parameter->setOutParamIfSnref(u"HardwareVersion");
    parameter->setExpectedValue(u"H01");
    CZovODXEcuVariantPattern::MatchingParameterList parameters;
    parameters.AddTail(Zov::Pointer::CPtrOwn<CZovODXMatchingParameter>(parameter));
    auto* pattern = new ZovODXTesting::EcuVariantPattern();
    pattern->setMatchingParameters(parameters);
    CZovODXEcuVariant::PatternList patterns;
    patterns.AddTail(Zov::Pointer::CPtrOwn<CZovODXEcuVariantPattern>(pattern));
    variant.setEcuVariantPatterns(patterns);
    base.AddECUVariant(Zov::Pointer::CPtrUse<CZovODXEcuVariant>(&variant));

    // One request identifies, the second is the service itself.
    Queue({0x62, 0xF1, 0x93, 'H', '0', '1'});
    Queue({0x62, 0xF1, 0x93, 'H', '0', '1'});
    const KVTDataResponseList responses = Run(hardwareVersion.get());
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(ValueAt(responses.front(), {u"HardwareVersion"}), u"H01");
    const std::vector<std::string> written = Written();
    ASSERT_EQ(written.size(), 2u);
    for (const std::string& pdu : written) EXPECT_EQ(pdu.substr(pdu.size() - 6), "22F193");
    uint32_t state = 0;
    EXPECT_EQ(GetVariant(hardwareVersion.get(), &state), u"EV_LendingEcu");
    EXPECT_EQ(state, CZovKVTService::VARIANT_STATE_ECU);
}

// Stands in for the binary container's file: records the variants it is asked to load and
// whether the caller's shared hold was given up meanwhile.
class RecordingOdxFile : public CZovODXFile {
public:
    explicit RecordingOdxFile(Zov::Lock::CGuardShared* guard) : m_guard(guard) {}
    uint32_t LoadEcuVariant(const std::u16string& ecuVariantId) override {
        loaded.push_back(ecuVariantId);
        sharedHeldWhileLoading = m_guard && m_guard->IsLocked();
        return 0;
    }
    std::vector<std::u16string> loaded;
    bool sharedHeldWhileLoading = true;

private:
    Zov::Lock::CGuardShared* m_guard;
};

TEST_F(VariantIdentification, IdentifiedVariantIsLoadedUnderTheExclusiveLock) {
    CZovODXDiagLayerContainer* container = s_database->Container();
    Zov::Lock::CGuardShared guard(container->GetLock());
    RecordingOdxFile file(&guard);
    container->SetContainer(&file);
    QueueIdentification("H02");
    QueueEcuStatus();
    const std::optional<Thrown> error = ErrorOf([&] { Run(BaseService(u"ReadEcuStatus"), 1, false, &guard); });
    container->SetContainer(&s_database->File());
    EXPECT_FALSE(error);
    EXPECT_EQ(file.loaded, (std::vector<std::u16string>{u"EV_DemoEcu_HW2"}));
    EXPECT_FALSE(file.sharedHeldWhileLoading);
    EXPECT_TRUE(guard.IsLocked());
}

// The database as a binary container whose ECU variants hold only their identification
// services until one is loaded: the identified variant is read from the container on demand,
// and its copy of the service runs.
class VariantLoadedOnDemand : public ServiceStubTest {
protected:
    void SetUp() override {
        ServiceStubTest::SetUp();
        binary = std::make_unique<UdsEcuDatabase>(UdsEcuDatabase::Form::BinaryOnDemand, scratch.Path());
        ASSERT_EQ(binary->LoadCode(), 0u) << binary->Failure();
    }
    void TearDown() override {
        service.reset();
        binary.reset();
        ServiceStubTest::TearDown();
    }
    CZovODXEcuVariant* BinaryVariant(const std::u16string& id) const {
        return binary->Container()->GetEcuVariantByID(id).Get();
    }

    Zov::TestSupport::TempFolder scratch;
    std::unique_ptr<UdsEcuDatabase> binary;
};

TEST_F(VariantLoadedOnDemand, IdentifiedVariantIsReadFromTheContainerAndRuns) {
    for (const char16_t* id : {u"EV_DemoEcu_HW1", u"EV_DemoEcu_HW2"}) {
        ASSERT_TRUE(BinaryVariant(id));
        ASSERT_FALSE(BinaryVariant(id)->GetServiceBySN(u"ReadEcuStatus")) << "read already";
    }
    CZovODXService* readEcuStatus = binary->Base()->GetServiceBySN(u"ReadEcuStatus").Get();
    ASSERT_TRUE(readEcuStatus);
    // As a client runs it: holding the container's lock shared.
    Zov::Lock::CGuardShared guard(binary->Container()->GetLock());
    QueueIdentification("H02");
    Queue({0x62, 0xF1, 0xA0, 0x00, 0x64, 0x02});
    KVTDataResponseList responses;
    const std::optional<Thrown> error = ErrorOf([&] { responses = Run(readEcuStatus, 1, false, &guard); });
    ASSERT_FALSE(error) << error->code << " " << Zov::Platform::Narrow(error->text);
    EXPECT_TRUE(guard.IsLocked());
    EXPECT_EQ(Written(), (std::vector<std::string>{kReadHardwareVersion, kReadHardwareVersion, kReadEcuStatus}));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(ValueAt(responses.front(), {u"EcuStatus", u"ActiveSession"}), u"Programming");

    // Only the identified variant was read; it now has all its services.
    EXPECT_TRUE(BinaryVariant(u"EV_DemoEcu_HW2")->GetServiceBySN(u"ReadEcuStatus"));
    EXPECT_TRUE(BinaryVariant(u"EV_DemoEcu_HW2")->GetServiceBySN(u"ReadBootVersion"));
    EXPECT_FALSE(BinaryVariant(u"EV_DemoEcu_HW1")->GetServiceBySN(u"ReadEcuStatus"));

    // Its own service runs from the loaded chapter.
    Queue({0x62, 0xF1, 0x80, 'B', '0', '7'});
    responses = Run(BinaryVariant(u"EV_DemoEcu_HW2")->GetServiceBySN(u"ReadBootVersion").Get(), 1, false, &guard);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(ValueAt(responses.front(), {u"BootVersion"}), u"B07");
}

}  // namespace
}  // namespace ServiceTest
