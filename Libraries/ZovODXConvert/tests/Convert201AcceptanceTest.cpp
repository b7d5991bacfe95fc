// A small database written in ODX 2.0 (tests/data/acceptance/2.0: static lists, a multiplexer
// with 2.0 cases, related services, imports before comparam refs, a 2.0 comparam file) converted
// and loaded by the ODX reader gives the model of the same database written in 2.0.1
// (tests/data/acceptance/2.0.1). The models are compared as the reader's binary container,
// which holds all of them, and the expanded parameters through the reader's objects.
#include "ConvertFixture.h"

#include <ZovODXConvert/ZovODXConvert_2_0_to_2_0_1.h>

#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXParam.h>
#include <ZovKVTOdxReader/ZovODXPosResponse.h>
#include <ZovKVTOdxReader/ZovODXService.h>

using namespace ConvertTest;

namespace {

const fs::path kAcceptanceData = fs::path(ZOV_ODX_CONVERT_TEST_DATA) / "acceptance";

void CopyFixture(const std::string& version, const TempFolder& folder) {
    for (const auto& entry : fs::directory_iterator(kAcceptanceData / version))
        fs::copy_file(entry.path(), folder.Path() / entry.path().filename(), fs::copy_options::overwrite_existing);
}

struct LoadedModel {
    std::string container;                // the binary container of the whole model
    std::vector<std::string> recordNames;  // the parameters of the records response
};

LoadedModel LoadModel(const TempFolder& folder, const TempFolder& out, const std::string& name) {
    LoadedModel model;
    CZovODXFile file;
    EXPECT_EQ(file.Load(folder.U16("Demo.odx"), u"", false), 0u) << name;
    if (!file.IsDiagLayerContainer()) return model;
    EXPECT_EQ(file.StoreBinary(out.U16(name + ".bodx"), {}), 0u) << name;
    model.container = out.Read(name + ".bodx");
    auto variant = file.GetDiagLayerContainer()->GetBaseVariantByID(u"BV_Demo");
    if (!variant) return model;
    auto service = variant->GetServiceBySN(u"ReadRecords");
    if (!service || service->GetPosResponseCount() == 0) return model;
    auto response = service->GetPosResponseByIndex(0);
    for (uint32_t i = 0; i < response->GetParamCount(); ++i)
        model.recordNames.push_back(Zov::Platform::Utf16ToUtf8(response->GetParamByIndex(i)->GetShortName()));
    return model;
}

TEST(Convert201Acceptance, ConvertedDatabaseLoadsAsTheSameModel) {
    TempFolder folder;
    TempFolder out;
    CopyFixture("2.0", folder);
    {
        CZovODXConvert_2_0_to_2_0_1 converter(folder.U16("Demo.odx"));
        ASSERT_TRUE(converter.GetNeedUpdate());
        ASSERT_TRUE(converter.Convert(nullptr, false)) << converter.GetLastError();
        EXPECT_TRUE(converter.GetWarnings().empty());
    }
    EXPECT_NE(folder.Read("Demo_Comparams.odx").find("MODEL-VERSION=\"2.0.1\""), std::string::npos);
    const LoadedModel converted = LoadModel(folder, out, "converted");

    CopyFixture("2.0.1", folder);  // the same file names, so that nothing but the content differs
    const LoadedModel written = LoadModel(folder, out, "written");

    EXPECT_EQ(written.recordNames, (std::vector<std::string>{"SID_PR", "Record_1", "Record_2", "Record_3", "Trailer"}));
    EXPECT_EQ(converted.recordNames, written.recordNames);
    ASSERT_FALSE(written.container.empty());
    EXPECT_TRUE(converted.container == written.container) << "the binary containers differ";
}

}  // namespace
