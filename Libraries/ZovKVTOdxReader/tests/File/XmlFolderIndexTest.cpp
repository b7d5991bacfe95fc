// What loads of one folder keep about its documents (the layers each defines, the folder's table
// of content) must follow the documents: a document rewritten or renamed between two loads is read
// again, even when its size and modification time stay the same.

#include "../Sax/SaxTestSupport.h"

#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXFile.h"

#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SaxTest::TempFolder;

std::u16string Wide16(const fs::path& path) { return Zov::Platform::Utf8ToUtf16(path.string()); }

std::string IndexDocument(const std::string& lists) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" MODEL-VERSION=\"2.0.1\">"
           "<DIAG-LAYER-CONTAINER ID=\"DLC\"><SHORT-NAME>DLC</SHORT-NAME>" +
           lists + "</DIAG-LAYER-CONTAINER></ODX>";
}
std::string IndexBaseVariant(const std::string& id) {
    return IndexDocument("<BASE-VARIANTS><BASE-VARIANT ID=\"" + id + "\"><SHORT-NAME>" + id +
                    "</SHORT-NAME></BASE-VARIANT></BASE-VARIANTS>");
}
std::string EcuVariant(const std::string& id, const std::string& parent) {
    return IndexDocument("<ECU-VARIANTS><ECU-VARIANT ID=\"" + id + "\"><SHORT-NAME>" + id +
                    "</SHORT-NAME><PARENT-REFS><PARENT-REF ID-REF=\"" + parent +
                    "\"/></PARENT-REFS></ECU-VARIANT></ECU-VARIANTS>");
}

void WriteOver(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Writes `content` over `path` and gives it back the modification time it had.
void RewriteKeepingTime(const fs::path& path, const std::string& content) {
    const fs::file_time_type time = fs::last_write_time(path);
    WriteOver(path, content);
    fs::last_write_time(path, time);
}

void SwapNames(const fs::path& a, const fs::path& b) {
    const fs::path aside = a.parent_path() / "swap.tmp";
    fs::rename(a, aside);
    fs::rename(b, a);
    fs::rename(aside, b);
}

std::vector<std::string> DependentNames(const CZovODXFile& file) {
    CZovODXFile::StringArray paths;
    file.GetDependentFileNames(paths);
    std::vector<std::string> names;
    for (const std::u16string& path : paths) names.push_back(fs::path(Zov::Platform::Utf16ToUtf8(path)).filename());
    return names;
}

// Two documents of equal size and time: "a.odx" defines the base variant BV, "b.odx" the base
// variant BX. After the change, BV is in "b.odx" only.
struct LayerMove {
    const char* what;
    std::function<void(const fs::path& a, const fs::path& b)> change;
};

TEST(XmlFolderIndex, ALayerThatMovedToAnotherDocumentIsFoundThere) {
    const LayerMove cases[] = {
        {"rewritten in place", [](const fs::path& a, const fs::path& b) {
             RewriteKeepingTime(a, IndexBaseVariant("BX"));
             RewriteKeepingTime(b, IndexBaseVariant("BV"));
         }},
        {"renamed over each other", [](const fs::path& a, const fs::path& b) { SwapNames(a, b); }},
        {"removed and written anew", [](const fs::path& a, const fs::path& b) {
             fs::remove(a);
             WriteOver(b, IndexBaseVariant("BV"));
         }},
    };
    for (const LayerMove& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path main = folder.Write("main.odx", EcuVariant("EV", "BV"));
        const fs::path a = folder.Write("a.odx", IndexBaseVariant("BV"));
        const fs::path b = folder.Write("b.odx", IndexBaseVariant("BX"));
        fs::last_write_time(b, fs::last_write_time(a));

        CZovODXFile first;
        ASSERT_EQ(0u, first.Load(Wide16(main), u"", false));
        EXPECT_EQ((std::vector<std::string>{"a.odx"}), DependentNames(first));

        c.change(a, b);
        CZovODXFile second;
        ASSERT_EQ(0u, second.Load(Wide16(main), u"", false));
        EXPECT_EQ((std::vector<std::string>{"b.odx"}), DependentNames(second));
        ASSERT_TRUE(second.GetDiagLayerContainer()->GetBaseVariantByID(u"BV"));
    }
}

// The table of content follows a rewritten ECU variant document too: a load from the base variant
// brings in the ECU variant the document names now.
TEST(XmlFolderIndex, AnEcuVariantDocumentRewrittenInPlaceIsReadAgain) {
    TempFolder folder;
    const fs::path main = folder.Write("base.odx", IndexBaseVariant("BV"));
    const fs::path variant = folder.Write("variant.odx", EcuVariant("EV_1", "BV"));

    CZovODXFile first;
    ASSERT_EQ(0u, first.Load(Wide16(main), u"", false));
    ASSERT_TRUE(first.GetDiagLayerContainer()->GetEcuVariantByID(u"EV_1"));

    RewriteKeepingTime(variant, EcuVariant("EV_2", "BV"));
    CZovODXFile second;
    ASSERT_EQ(0u, second.Load(Wide16(main), u"", false));
    EXPECT_FALSE(second.GetDiagLayerContainer()->GetEcuVariantByID(u"EV_1"));
    EXPECT_TRUE(second.GetDiagLayerContainer()->GetEcuVariantByID(u"EV_2"));
}

}  // namespace
