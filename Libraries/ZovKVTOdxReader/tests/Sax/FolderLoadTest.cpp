// Loading the documents of a folder the way a project load chains them: the main document first,
// then, while layers are pending, the first unloaded document that defines one, with the folder's
// table of content bringing in the ECU variants of a loaded base variant.

#include "SaxTestSupport.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/Sax/ZovODXProjectFolder.h"
#include "ZovKVTOdxReader/Sax/ZovSaxParser.h"
#include "ZovKVTOdxReader/Sax/ZovTableOfContent.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using IdFlags = CZovHandlerDlcLoad::IdFlags;

// Writes small ODX documents into a temporary folder and loads them one after the other, following
// the layers they refer to. FolderLoad parses the main document with a fresh handler, takes a
// layer that is still pending, searches the folder for a document defining it and parses that one
// next, until nothing is pending or a step fails. The ID registry, the pending, loaded and
// comparam-spec tables and the root container outlive the single handler and carry the state from
// document to document. The tests check the order, the tables and the container, or the code that
// ended the load.
std::string FolderDlc(const std::string& lists) {
    return "<?xml version=\"1.0\"?>\n<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" VERSION=\"2.0.1\">"
           "<DIAG-LAYER-CONTAINER ID=\"DLC\">" + lists + "</DIAG-LAYER-CONTAINER></ODX>";
}
// Puts one layer into a list of its own, whose name is the kind plus S: PROTOCOL and PR give a
// PROTOCOLS element with one PROTOCOL whose ID and short name are both PR. The content follows the
// short name.
std::string FolderLayer(const std::string& kind, const std::string& id, const std::string& content = "") {
    return "<" + kind + "S><" + kind + " ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME>" + content + "</" +
           kind + "></" + kind + "S>";
}
std::string FolderParent(const std::string& id) {
    return "<PARENT-REFS><PARENT-REF ID-REF=\"" + id + "\"/></PARENT-REFS>";
}

// The chaining of a project load over one folder, as far as these passes take part in it.
class FolderLoad {
public:
    // The document list is taken once, here, so a test has to write all its files before it
    // constructs the object.
    explicit FolderLoad(const fs::path& folder)
        : m_parser(folder, false),
          m_documents(CZovODXProjectFolder::ListLayerDocuments(folder)),
          m_table(CZovODXProjectFolder::GetTableOfContent(m_parser, folder)) {}

    // 0 when every pending layer was found and loaded; else the failing document's code or
    // ODX_E_DIAG_LAYER_ANALYSIS.
    uint32_t Run(const fs::path& main) {
        fs::path current = main;
        for (;;) {
            if (const uint32_t result = LoadOne(current)) return result;
            // Must happen before the search below, which skips loaded documents. If a layer stayed
            // pending after its document was read, the same document would otherwise be found
            // again and the loop would not end.
            m_loadedDocuments.insert(current);
            const std::u16string* wanted = FirstPending();
            if (!wanted) return 0;
            // Documents are recognized by comparing paths and not files, so the main document has
            // to be spelled the way the folder listing spells it.
            const auto next = CZovODXProjectFolder::FindLayerDocument(
                m_parser, m_documents, *wanted, [this](const fs::path& p) { return m_loadedDocuments.count(p) > 0; });
            if (!next) return ODX_E_DIAG_LAYER_ANALYSIS;
            current = *next;
        }
    }

    // Returns a copy, so a test may sort it without touching the recorded order.
    std::vector<std::string> LoadOrder() const { return m_order; }
    CZovHandlerIdRef& Ids() { return m_ids; }
    IdFlags& ComparamSpecs() { return m_specs; }
    IdFlags& Pending() { return m_pending; }
    Zov::Pointer::CPtrOwn<CZovODXDiagLayerContainer> Container() const {
        return Zov::Pointer::DynamicPtrCast<CZovODXDiagLayerContainer>(m_root);
    }

private:
    uint32_t LoadOne(const fs::path& document) {
        // A new handler for each document; only what is set on it below connects it with the
        // documents before.
        CZovHandlerDlcLoad handler;
        handler.SetIdRef(&m_ids);
        handler.SetComparamSpecIds(&m_specs);
        handler.SetPendingIds(&m_pending);
        handler.SetLoadedIds(&m_loaded);
        handler.SetTableOfContent(m_table.get());
        // Null for the first document. Later ones get the container of their predecessors, which
        // is how the layers of all documents end up in one object.
        handler.SetRootObject(m_root);
        std::unique_ptr<xercesc::InputSource> source = CZovODXProjectFolder::OpenDocument(document);
        // Recorded before parsing, so a document that fails appears in the order too.
        m_order.push_back(document.filename().string());
        const uint32_t result = m_parser.Parse(handler, *source);
        // A failed pass leaves the root of the last successful document in place.
        if (result == 0) m_root = handler.GetRootObject();
        return result;
    }
    // Entries whose flag is false are passed over. The result points to the key instead of copying
    // it, so it has to be used before the next document's pass changes the table, as Run does.
    const std::u16string* FirstPending() const {
        for (const auto& entry : m_pending)
            if (entry.value) return &entry.key;
        return nullptr;
    }

    // Stays in front of m_table: members are initialized in the order of their declaration, and
    // building the table already needs the parser.
    CZovSaxParser m_parser;
    std::vector<fs::path> m_documents;
    std::shared_ptr<const CZovTableOfContent> m_table;
    CZovHandlerIdRef m_ids;
    IdFlags m_pending{Zov::Collection::BucketCount::Large};
    IdFlags m_loaded{Zov::Collection::BucketCount::Large};
    IdFlags m_specs{Zov::Collection::BucketCount::Large};
    CZovHandlerOdxLoad::ObjectPtr m_root;
    std::set<fs::path> m_loadedDocuments;
    std::vector<std::string> m_order;
};

TEST(FolderLoad, FollowsParentsAndTheEcuVariantsOfLoadedBaseVariants) {
    SaxTest::TempFolder folder;
    // The chain starts here: EV_MAIN needs BV, found in d-base. BV in turn needs PR, and the table
    // of content adds EV_OTHER as another variant of BV. PR needs the layer in f-late. Nothing
    // names UNRELATED, so c-unrelated is never loaded.
    const fs::path main = folder.Write("a-main.odx", FolderDlc(FolderLayer("ECU-VARIANT", "EV_MAIN", FolderParent("BV"))));
    folder.Write("b-other-variant.odx", FolderDlc(FolderLayer("ECU-VARIANT", "EV_OTHER", FolderParent("BV"))));
    folder.Write("c-unrelated.odx", FolderDlc(FolderLayer("BASE-VARIANT", "UNRELATED")));
    folder.Write("d-base.odx", FolderDlc(FolderLayer("BASE-VARIANT", "BV", FolderParent("PR"))));
    folder.Write("e-protocol.odx",
                 FolderDlc(FolderLayer("PROTOCOL", "PR", "<COMPARAM-SPEC-REF ID-REF=\"CS\"/>" + FolderParent("NOT_IN_FOLDER_YET"))));
    folder.Write("f-late.odx", FolderDlc(FolderLayer("FUNCTIONAL-GROUP", "NOT_IN_FOLDER_YET")));

    FolderLoad load(folder.Path());
    ASSERT_EQ(0u, load.Run(main));
    std::vector<std::string> order = load.LoadOrder();
    // Stops the test on a shorter order, because the lines below index into it and sort from the
    // third entry on.
    ASSERT_EQ(5u, order.size());
    EXPECT_EQ("a-main.odx", order[0]);
    EXPECT_EQ("d-base.odx", order[1]);
    // The protocol and the other ECU variant were both pending after the base variant; which
    // comes first depends on the pending table's order.
    std::sort(order.begin() + 2, order.end());
    EXPECT_EQ((std::vector<std::string>{"a-main.odx", "d-base.odx", "b-other-variant.odx", "e-protocol.odx",
                                        "f-late.odx"}),
              order);
    EXPECT_EQ(2u, load.Ids().GetEcuVariantIds().GetCount());
    EXPECT_EQ(1u, load.Ids().GetBaseVariantIds().GetCount());
    EXPECT_EQ(1u, load.Ids().GetProtocolIds().GetCount());
    EXPECT_TRUE(load.ComparamSpecs().Contains(std::u16string(u"CS")));
    // Stricter than the result of Run, which also accepts entries that are left with a false flag.
    EXPECT_EQ(0, load.Pending().GetCount());
    // One container holds the layers of every loaded document.
    const auto container = load.Container();
    ASSERT_TRUE(container);
    EXPECT_EQ(2u, container->GetEcuVariantCount());
    EXPECT_EQ(1u, container->GetBaseVariantCount());
    EXPECT_EQ(1u, container->GetProtocolCount());
    EXPECT_EQ(1u, container->GetFunctionalGroupCount());
    EXPECT_FALSE(container->GetBaseVariantByID(u"UNRELATED"));
}

TEST(FolderLoad, AMissingLayerEndsTheLoad) {
    SaxTest::TempFolder folder;
    const fs::path main = folder.Write("main.odx", FolderDlc(FolderLayer("ECU-VARIANT", "EV", FolderParent("NOWHERE"))));
    folder.Write("other.odx", FolderDlc(FolderLayer("BASE-VARIANT", "BV")));
    FolderLoad load(folder.Path());
    EXPECT_EQ(ODX_E_DIAG_LAYER_ANALYSIS, load.Run(main));
    // The folder's other document defines BV and not NOWHERE, so it is only searched and never
    // loaded.
    EXPECT_EQ(std::vector<std::string>{"main.odx"}, load.LoadOrder());
}

TEST(FolderLoad, ABrokenDependentDocumentEndsTheLoadWithItsCode) {
    SaxTest::TempFolder folder;
    const fs::path main = folder.Write("main.odx", FolderDlc(FolderLayer("ECU-VARIANT", "EV", FolderParent("BV"))));
    // Defines BV at its start tag (the check stops there), then breaks.
    folder.Write("broken.odx", "<ODX><DIAG-LAYER-CONTAINER><BASE-VARIANTS><BASE-VARIANT ID=\"BV\"><PARENT-REFS>"
                               "<PARENT-REF/></PARENT-REFS></BASE-VARIANT></BASE-VARIANTS>"
                               "</DIAG-LAYER-CONTAINER></ODX>");
    FolderLoad load(folder.Path());
    // The code comes from the full load, where the PARENT-REF without ID-REF is refused, and not
    // from the search, which had accepted the document.
    EXPECT_EQ(ODX_E_VALIDATION, load.Run(main));
}

}  // namespace
