// The samples that scripts/run serves: the project reads, and the ODX file it names loads from
// the sample ODX folder as the runtime looks it up (the ODX folder followed by the entry's name).
#include <Zov/Platform/Archive.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTOdxReader/ZovODXFile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const std::filesystem::path kSamples = ZOV_SAMPLES_DIR;

TEST(Samples, ProjectNamesAnOdxFileOfTheSampleDatabase) {
    std::ifstream in(kSamples / "projects" / "DemoEcu.dcp", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Zov::Platform::Archive ar(bytes, "DemoEcu.dcp");
    CZovKVTConfigFileEx project;
    project.Serialize(ar);
    EXPECT_EQ(project.GetProjectName(), u"DemoEcu");
    ASSERT_EQ(project.GetODXFileCount(), 1);
    const std::u16string entry = project.GetODXFileByIndex(0)->GetFileName();

    CZovODXFile odx;
    const std::u16string path = Zov::Platform::Utf8ToUtf16((kSamples / "odx").string() + "/") + entry;
    EXPECT_EQ(odx.LoadProject(path, {}, {}, {}, false), 0u) << Zov::Platform::Utf16ToUtf8(path);
    EXPECT_NE(odx.GetDiagLayerContainer().Get(), nullptr);
}

}  // namespace
