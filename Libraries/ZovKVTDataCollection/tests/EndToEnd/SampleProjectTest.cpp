// The committed sample project is what SampleProject builds, and every id in it names what the
// sample database has: services, requests, responses and the parameters of their trees.

#include "EndToEnd/EndToEndFixture.h"

#include <Zov/Platform/Archive.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXRequest.h>
#include <ZovKVTOdxReader/ZovODXPosResponse.h>
#include <ZovKVTOdxReader/ZovODXResponse.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include <fstream>
#include <iterator>

namespace EndToEnd {
namespace {

// Opened as binary so that no byte is translated. A missing file gives an empty vector.
std::vector<uint8_t> CommittedProject() {
    std::ifstream in(SamplesFolder() / "projects" / "DemoEcu.dcp", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares byte for byte, so a changed name, id or order in Services() fails here until the file
// is written again.
TEST(SampleProject, TheCommittedFileIsTheGeneratedOne) {
    EXPECT_EQ(CommittedProject(), SampleProject::Bytes())
        << "samples/projects/DemoEcu.dcp is out of date: rebuild it with ZovSampleProjectWriter";
}

// Reads the committed file instead of calling Build(), so the stored form is checked as well,
// against both the descriptions in code and the ODX database.
TEST(SampleProject, ItsIdsNameTheSampleDatabasesServicesAndMessages) {
    Zov::Platform::Archive ar(CommittedProject(), "DemoEcu.dcp");
    CZovKVTConfigFileEx project;
    project.Serialize(ar);
    project.CreatePtrMap();
    SampleDatabase database;
    ASSERT_EQ(database.LoadCode(), 0u);

    const auto& services = SampleProject::Services();
    // Equal counts also catch a service in the file that the list does not have, which the loop
    // over the list would miss.
    ASSERT_EQ(project.GetServiceCount(), int(services.size()));
    for (size_t i = 0; i < services.size(); ++i) {
        SCOPED_TRACE(Zov::Platform::Narrow(services[i].odxId));
        CZovKVTConfigServiceEx* entry = project.GetServiceById(SampleProject::ServiceId(i));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->GetODXId(), services[i].odxId);
        EXPECT_EQ(entry->GetNet(), SampleProject::kNet);
        ASSERT_TRUE(entry->GetParent());
        EXPECT_EQ(entry->GetParent()->GetFileName(), SampleProject::kOdxFile);

        CZovODXService* odx = database.Service(entry->GetODXId());
        ASSERT_TRUE(odx);
        ASSERT_TRUE(entry->GetRequest());
        // Compares pointers: the lookup by id has to give the very object that hangs in the
        // service entry.
        EXPECT_EQ(project.GetRequestById(SampleProject::RequestId(i)), entry->GetRequest());
        EXPECT_EQ(entry->GetRequest()->GetODXId(), odx->GetRequest()->GetID());

        // The positive response and the service's own negative one (global negative responses
        // of the protocol are left to the runtime to add).
        ASSERT_EQ(entry->GetResponseCount(), 2);
        // The database may describe more responses than the project configures; only the first of
        // each sort is compared.
        ASSERT_GE(odx->GetPosResponseCount(), 1u);
        ASSERT_GE(odx->GetNegResponseCount(), 1u);
        // Positive first, then negative, the order in which ResponseId numbers the entries.
        const std::u16string described[] = {odx->GetPosResponseByIndex(0)->GetID(),
                                            odx->GetNegResponseByIndex(0)->GetID()};
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(project.GetResponseById(SampleProject::ResponseId(i, size_t(k))), entry->GetResponseByIndex(k));
            EXPECT_EQ(entry->GetResponseByIndex(k)->GetODXId(), described[k]);
        }
    }
    // Request parameters a client sets, by id.
    auto* mask = project.GetParamById(SampleProject::RequestId(6) + 2);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->GetName(), u"DtcStatusMask");
    // From response 1007200: root + 1, ReportType + 2, DtcStatusAvailabilityMask + 3, DtcRecords +
    // 4. The cast gives null if the id names another kind of node.
    auto* field = dynamic_cast<CZovKVTConfigParamField*>(project.GetParamById(SampleProject::ResponseId(6, 0) + 4));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->GetName(), u"DtcRecords");
    ASSERT_EQ(field->GetParamCount(), 1);
    EXPECT_TRUE(field->GetParam(0)->GetIsVariable());
}

}  // namespace
}  // namespace EndToEnd
