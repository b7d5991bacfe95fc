// The pass that lists the layers a document defines, held against the check pass for one wanted
// layer: for every document, a layer is listed exactly when that check answers yes for its ID.

#include "SaxTestSupport.h"

#include "Sax/ZovHandlerLayerIndex.h"
#include "ZovKVTOdxReader/Sax/ZovHandlerDiagLayerCheck.h"

#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using SaxTest::ParseText;

// Builds the frame for the cases below; a case that needs another root or a broken document spells
// its text out instead.
std::string IndexOdx(const std::string& categories) {
    return "<?xml version=\"1.0\"?>\n<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" VERSION=\"2.0.1\">" +
           categories + "</ODX>";
}
std::string IndexDlc(const std::string& lists) { return IndexOdx("<DIAG-LAYER-CONTAINER>" + lists + "</DIAG-LAYER-CONTAINER>"); }
// Takes the singular kind and forms the list tag by adding an S: "BASE-VARIANT" gives
// <BASE-VARIANTS>. Passing different kinds here and to IndexLayer produces a layer in the wrong
// list.
std::string IndexList(const std::string& kind, const std::string& layers) { return "<" + kind + "S>" + layers + "</" + kind + "S>"; }
std::string IndexLayer(const std::string& kind, const std::string& id, const std::string& content = "") {
    return "<" + kind + " ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME>" + content + "</" + kind + ">";
}

// `listed` is compared as a whole, so it must hold the IDs in document order.
struct IndexCase {
    const char* name;
    std::string document;
    std::vector<std::u16string> listed;
};

TEST(LayerIndexPass, ListsWhatTheLayerCheckFinds) {
    // An element with an ID of its own inside a layer. SERVICE is among the IDs asked for below,
    // so both passes must tell layers from their content.
    const std::string service = "<DIAG-COMMS><DIAG-SERVICE ID=\"SERVICE\"/></DIAG-COMMS>";
    const std::vector<IndexCase> cases = {
        {"all five kinds in document order",
         IndexDlc(IndexList("PROTOCOL", IndexLayer("PROTOCOL", "PR")) + IndexList("FUNCTIONAL-GROUP", IndexLayer("FUNCTIONAL-GROUP", "FG")) +
             IndexList("ECU-SHARED-DATA", IndexLayer("ECU-SHARED-DATA", "ESD")) +
             IndexList("BASE-VARIANT", IndexLayer("BASE-VARIANT", "BV", service)) +
             IndexList("ECU-VARIANT", IndexLayer("ECU-VARIANT", "EV1") + IndexLayer("ECU-VARIANT", "EV2"))),
         {u"PR", u"FG", u"ESD", u"BV", u"EV1", u"EV2"}},
        {"a layer in the wrong list", IndexDlc(IndexList("BASE-VARIANT", IndexLayer("ECU-VARIANT", "EV"))), {}},
        {"a layer without ID", IndexDlc(IndexList("BASE-VARIANT", "<BASE-VARIANT><SHORT-NAME>X</SHORT-NAME></BASE-VARIANT>")), {}},
        {"another category", IndexOdx("<COMPARAM-SPEC ID=\"CPS\"/>"), {}},
        {"another category first",
         IndexOdx("<FLASH ID=\"F\"/><DIAG-LAYER-CONTAINER>" + IndexList("BASE-VARIANT", IndexLayer("BASE-VARIANT", "BV")) +
             "</DIAG-LAYER-CONTAINER>"),
         {}},
        {"not ODX", "<CATALOG><BASE-VARIANTS><BASE-VARIANT ID=\"BV\"/></BASE-VARIANTS></CATALOG>", {}},
        // The layers whose start tags come before the break count; what follows does not.
        {"broken inside a layer",
         "<ODX><DIAG-LAYER-CONTAINER><BASE-VARIANTS><BASE-VARIANT ID=\"BV\"/><BASE-VARIANT ID=\"LATE\"></BASE-VARIANTS>"
         "<ECU-VARIANTS><ECU-VARIANT ID=\"EV\"/></ECU-VARIANTS>",
         {u"BV", u"LATE"}},
    };
    // The index pass's return code is left out of the comparison, because the broken document must
    // still yield the IDs read before the break.
    for (const IndexCase& c : cases) {
        CZovHandlerLayerIndex index;
        ParseText(index, c.document);
        EXPECT_EQ(c.listed, index.GetLayerIds()) << c.name;
        // Every ID that a case lists has to be in this set, or the check pass is never asked for
        // it. SERVICE, CPS and X must not be found anywhere; X is a short name, not an ID.
        for (const char16_t* id : {u"PR", u"FG", u"ESD", u"BV", u"EV", u"EV1", u"EV2", u"SERVICE", u"CPS", u"LATE", u"X"}) {
            CZovHandlerDiagLayerCheck check(id);
            // Each ID gets a fresh check handler and a parse of its own, and a result of 0 means
            // that the layer was found.
            const bool found = ParseText(check, c.document) == 0;
            const bool listed = std::find(c.listed.begin(), c.listed.end(), std::u16string(id)) != c.listed.end();
            EXPECT_EQ(found, listed) << c.name << ": " << Zov::Platform::Utf16ToUtf8(id);
        }
    }
}

// One handler serves both documents, with Reset called between the passes. The list must then hold
// B alone, not A and B.
TEST(LayerIndexPass, ResetStartsTheNextDocumentEmpty) {
    CZovHandlerLayerIndex index;
    ParseText(index, IndexDlc(IndexList("BASE-VARIANT", IndexLayer("BASE-VARIANT", "A"))));
    index.Reset();
    ParseText(index, IndexDlc(IndexList("BASE-VARIANT", IndexLayer("BASE-VARIANT", "B"))));
    EXPECT_EQ(std::vector<std::u16string>{u"B"}, index.GetLayerIds());
}

}  // namespace
