// The 2.0 to 2.0.1 rules, one element kind at a time, on documents held in memory: each case is
// a document body before and after the conversion.
#include "Convert201InMemory.h"

#include <ZovODXConvert/ZovODXConvert_2_0_to_2_0_1.h>

#include <Zov/Platform/Text.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using ConvertTest::BodyCase;
using ConvertTest::ConvertedBody;
using ConvertTest::InMemory201;

// Runs each row through ConvertedBody, which puts the body inside an ODX root without
// MODEL-VERSION and hands back the converted body, or a text saying what went wrong, so a failed
// conversion shows up as a mismatch of its row. The comparison is exact: the expected bodies have
// to be spelled the way the DOM writes them, with attributes ordered by name (DOCREF before
// ID-REF) and empty elements closed in their start tag.
void ExpectCases(const std::vector<BodyCase>& cases) {
    for (const BodyCase& c : cases) {
        // A new converter for each row keeps the warning count below to that row alone, whatever a
        // second load would do with earlier warnings.
        InMemory201 converter;
        // This has to run before the warnings are counted, because the conversion inside it
        // produces them. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(ConvertedBody(c.before, converter), c.after) << c.what;
        // Rows that leave out the last field expect 0 warnings through the default in BodyCase, so
        // an unexpected warning fails a row even when its body is right. The cast matches the int
        // of that field.
        EXPECT_EQ(int(converter.GetWarnings().size()), c.warnings) << c.what;
    }
}

// IMPORT-REFS ends up directly behind COMPARAM-REFS, and stays where it is when it is there
// already or when the layer has no COMPARAM-REFS. ECU-SHARED-DATA is the exception: its imports
// are dropped.
TEST(Convert201Rules, LayersAndTheirAttributes) {
    // The rows with and without DIAG-COMMS differ in where the move ends: before a following
    // sibling, or at the end of the layer when COMPARAM-REFS is the last child. Defaults differ as
    // well: a PROTOCOL without TYPE gets an empty one, while a connector pin gets HI both for a
    // missing and for an empty TYPE.
    ExpectCases({
        {"protocol type written by the author stays", "<PROTOCOL TYPE=\"ISO_15765_3\"><SHORT-NAME>P</SHORT-NAME></PROTOCOL>",
         "<PROTOCOL TYPE=\"ISO_15765_3\"><SHORT-NAME>P</SHORT-NAME></PROTOCOL>"},
        {"protocol without type gets the required attribute", "<PROTOCOL ID=\"P\"/>", "<PROTOCOL ID=\"P\" TYPE=\"\"/>"},
        {"imports move behind the comparam refs",
         "<BASE-VARIANT><SHORT-NAME>B</SHORT-NAME><IMPORT-REFS><IMPORT-REF ID-REF=\"X\"/></IMPORT-REFS><COMPARAM-REFS/><DIAG-COMMS/></BASE-VARIANT>",
         "<BASE-VARIANT><SHORT-NAME>B</SHORT-NAME><COMPARAM-REFS/><IMPORT-REFS><IMPORT-REF ID-REF=\"X\"/></IMPORT-REFS><DIAG-COMMS/></BASE-VARIANT>"},
        {"imports move as last child too",
         "<ECU-VARIANT><SHORT-NAME>E</SHORT-NAME><IMPORT-REFS/><COMPARAM-REFS/></ECU-VARIANT>",
         "<ECU-VARIANT><SHORT-NAME>E</SHORT-NAME><COMPARAM-REFS/><IMPORT-REFS/></ECU-VARIANT>"},
        {"protocol imports move as well",
         "<PROTOCOL TYPE=\"T\"><SHORT-NAME>P</SHORT-NAME><IMPORT-REFS/><COMPARAM-REFS/></PROTOCOL>",
         "<PROTOCOL TYPE=\"T\"><SHORT-NAME>P</SHORT-NAME><COMPARAM-REFS/><IMPORT-REFS/></PROTOCOL>"},
        {"comparam refs already first", "<FUNCTIONAL-GROUP><SHORT-NAME>F</SHORT-NAME><COMPARAM-REFS/><IMPORT-REFS/></FUNCTIONAL-GROUP>",
         "<FUNCTIONAL-GROUP><SHORT-NAME>F</SHORT-NAME><COMPARAM-REFS/><IMPORT-REFS/></FUNCTIONAL-GROUP>"},
        {"imports without comparam refs", "<BASE-VARIANT><SHORT-NAME>B</SHORT-NAME><IMPORT-REFS/></BASE-VARIANT>",
         "<BASE-VARIANT><SHORT-NAME>B</SHORT-NAME><IMPORT-REFS/></BASE-VARIANT>"},
        {"shared data loses its imports",
         "<ECU-SHARED-DATA><SHORT-NAME>S</SHORT-NAME><IMPORT-REFS><IMPORT-REF ID-REF=\"X\"/></IMPORT-REFS><DIAG-COMMS/></ECU-SHARED-DATA>",
         "<ECU-SHARED-DATA><SHORT-NAME>S</SHORT-NAME><DIAG-COMMS/></ECU-SHARED-DATA>"},
        {"connector pin types", "<VEHICLE-CONNECTOR-PIN TYPE=\"LO\"/><VEHICLE-CONNECTOR-PIN/><VEHICLE-CONNECTOR-PIN TYPE=\"\"/>",
         "<VEHICLE-CONNECTOR-PIN TYPE=\"LO\"/><VEHICLE-CONNECTOR-PIN TYPE=\"HI\"/><VEHICLE-CONNECTOR-PIN TYPE=\"HI\"/>"},
    });
}

// Whether an element is renamed depends on its parent: COMPARAM-REFS changes below LOGICAL-LINK
// and PHYSICAL-VEHICLE-LINK, but keeps its name below a layer such as BASE-VARIANT. Likewise
// COMPLEX-DOP-REF becomes STRUCTURE-REF below CASE and DEFAULT-CASE.
TEST(Convert201Rules, RenamedListsKeepPositionContentAndAttributes) {
    // The rows carry extras that a rename could lose: an attribute on the list, text inside a
    // reference, a comment between two references and a foreign child OTHER. The reference behind
    // the comment must be renamed too, so the walk over the children may not end at a node that is
    // no element. A prefix such as x: is kept on the new name.
    ExpectCases({
        {"related services",
         "<DIAG-SERVICE ID=\"S\"><SHORT-NAME>S</SHORT-NAME><RELATED-SERVICE-REFS A=\"1\"><RELATED-SERVICE-REF ID-REF=\"a\"/>"
         "<RELATED-SERVICE-REF DOCREF=\"d\" ID-REF=\"b\">t</RELATED-SERVICE-REF><!--c--><RELATED-SERVICE-REF ID-REF=\"c\"/>"
         "</RELATED-SERVICE-REFS><REQUEST-REF ID-REF=\"R\"/></DIAG-SERVICE>",
         "<DIAG-SERVICE ID=\"S\"><SHORT-NAME>S</SHORT-NAME><RELATED-DIAG-COMM-REFS A=\"1\"><RELATED-DIAG-COMM-REF ID-REF=\"a\"/>"
         "<RELATED-DIAG-COMM-REF DOCREF=\"d\" ID-REF=\"b\">t</RELATED-DIAG-COMM-REF><!--c--><RELATED-DIAG-COMM-REF ID-REF=\"c\"/>"
         "</RELATED-DIAG-COMM-REFS><REQUEST-REF ID-REF=\"R\"/></DIAG-SERVICE>"},
        {"logical and physical links",
         "<LOGICAL-LINK><COMPARAM-REFS><COMPARAM-REF ID-REF=\"a\"><VALUE>1</VALUE></COMPARAM-REF></COMPARAM-REFS></LOGICAL-LINK>"
         "<PHYSICAL-VEHICLE-LINK><COMPARAM-REFS><COMPARAM-REF ID-REF=\"b\"/><OTHER/></COMPARAM-REFS></PHYSICAL-VEHICLE-LINK>",
         "<LOGICAL-LINK><LINK-COMPARAM-REFS><LINK-COMPARAM-REF ID-REF=\"a\"><VALUE>1</VALUE></LINK-COMPARAM-REF></LINK-COMPARAM-REFS></LOGICAL-LINK>"
         "<PHYSICAL-VEHICLE-LINK><LINK-COMPARAM-REFS><LINK-COMPARAM-REF ID-REF=\"b\"/><OTHER/></LINK-COMPARAM-REFS></PHYSICAL-VEHICLE-LINK>"},
        {"layer comparam refs are not link comparam refs", "<BASE-VARIANT><COMPARAM-REFS><COMPARAM-REF ID-REF=\"a\"/></COMPARAM-REFS></BASE-VARIANT>",
         "<BASE-VARIANT><COMPARAM-REFS><COMPARAM-REF ID-REF=\"a\"/></COMPARAM-REFS></BASE-VARIANT>"},
        {"cases", "<MUX><BYTE-POSITION>1</BYTE-POSITION><CASES><CASE><COMPLEX-DOP-REF ID-REF=\"S1\"/><LOWER-LIMIT>0</LOWER-LIMIT></CASE></CASES>"
                  "<DEFAULT-CASE><COMPLEX-DOP-REF ID-REF=\"S2\"/></DEFAULT-CASE></MUX>",
         "<MUX><BYTE-POSITION>1</BYTE-POSITION><CASES><CASE><STRUCTURE-REF ID-REF=\"S1\"/><LOWER-LIMIT>0</LOWER-LIMIT></CASE></CASES>"
         "<DEFAULT-CASE><STRUCTURE-REF ID-REF=\"S2\"/></DEFAULT-CASE></MUX>"},
        {"prefixed elements match by base name, other letter case does not",
         "<x:DIAG-SERVICE xmlns:x=\"urn:x\"><x:RELATED-SERVICE-REFS><x:RELATED-SERVICE-REF/></x:RELATED-SERVICE-REFS></x:DIAG-SERVICE>"
         "<DIAG-SERVICE><related-service-refs/></DIAG-SERVICE>",
         "<x:DIAG-SERVICE xmlns:x=\"urn:x\"><x:RELATED-DIAG-COMM-REFS><x:RELATED-DIAG-COMM-REF/></x:RELATED-DIAG-COMM-REFS></x:DIAG-SERVICE>"
         "<DIAG-SERVICE><related-service-refs/></DIAG-SERVICE>"},
    });
}

// A MUX gets BYTE-POSITION 0 only if it has a SWITCH-KEY and no BYTE-POSITION as its own child;
// the one inside the SWITCH-KEY does not count. Of PHYS-MEMS only the first PHYS-MEM survives, in
// the place of the list, so P2 and the blanks between the entries go, and an empty list leaves
// nothing behind.
TEST(Convert201Rules, ElementsAddedRemovedAndRegrouped) {
    // The children of DYN-DEFINED-SPEC are regrouped in a fixed order, whatever their order was
    // before: DEF-MODE, the clear, read and define message references, SUPPORTED-DYN-IDS,
    // SELECTION-TABLE-REFS. Missing message references are written with an empty ID-REF, and all
    // three together give one warning; a missing list is not added. A spec with neither list nor
    // any of these children stays as it is. In the last row the MUX below SDG gets its
    // BYTE-POSITION like one elsewhere.
    ExpectCases({
        {"mux gets byte position 0 before its switch key",
         "<MUX><SHORT-NAME>M</SHORT-NAME><SWITCH-KEY><BYTE-POSITION>2</BYTE-POSITION></SWITCH-KEY></MUX>",
         "<MUX><SHORT-NAME>M</SHORT-NAME><BYTE-POSITION>0</BYTE-POSITION><SWITCH-KEY><BYTE-POSITION>2</BYTE-POSITION></SWITCH-KEY></MUX>"},
        {"mux with byte position or without switch key", "<MUX><BYTE-POSITION>4</BYTE-POSITION><SWITCH-KEY/></MUX><MUX><CASES/></MUX>",
         "<MUX><BYTE-POSITION>4</BYTE-POSITION><SWITCH-KEY/></MUX><MUX><CASES/></MUX>"},
        {"ident desc loses its input parameter references",
         "<IDENT-DESC><DIAG-COMM-SNREF SHORT-NAME=\"D\"/><IN-PARAM-IF-SNREF SHORT-NAME=\"I\"/><IN-PARAM-IF-SNREF SHORT-NAME=\"J\"/>"
         "<OUT-PARAM-IF-SNREF SHORT-NAME=\"O\"/></IDENT-DESC>",
         "<IDENT-DESC><DIAG-COMM-SNREF SHORT-NAME=\"D\"/><OUT-PARAM-IF-SNREF SHORT-NAME=\"O\"/></IDENT-DESC>"},
        {"the first physical memory takes the place of the list",
         "<ECU-MEM ID=\"M\"><SHORT-NAME>M</SHORT-NAME><MEM/><PHYS-MEMS> <PHYS-MEM ID=\"P1\"><X/></PHYS-MEM> <PHYS-MEM ID=\"P2\"/></PHYS-MEMS>"
         "<SDGS/></ECU-MEM><ECU-MEM><PHYS-MEMS/></ECU-MEM>",
         "<ECU-MEM ID=\"M\"><SHORT-NAME>M</SHORT-NAME><MEM/><PHYS-MEM ID=\"P1\"><X/></PHYS-MEM><SDGS/></ECU-MEM><ECU-MEM/>"},
        {"dynamic definition without its message references",
         "<DYN-DEFINED-SPEC><SELECTION-TABLE-REFS><SELECTION-TABLE-REF ID-REF=\"T\"/></SELECTION-TABLE-REFS>"
         "<SUPPORTED-DYN-IDS><SUPPORTED-DYN-ID>F200</SUPPORTED-DYN-ID></SUPPORTED-DYN-IDS></DYN-DEFINED-SPEC>",
         "<DYN-DEFINED-SPEC><DYN-ID-DEF-MODE-INFOS><DYN-ID-DEF-MODE-INFO><DEF-MODE/><CLEAR-DYN-DEF-MESSAGE-REF ID-REF=\"\"/>"
         "<READ-DYN-DEF-MESSAGE-REF ID-REF=\"\"/><DYN-DEF-MESSAGE-REF ID-REF=\"\"/>"
         "<SUPPORTED-DYN-IDS><SUPPORTED-DYN-ID>F200</SUPPORTED-DYN-ID></SUPPORTED-DYN-IDS>"
         "<SELECTION-TABLE-REFS><SELECTION-TABLE-REF ID-REF=\"T\"/></SELECTION-TABLE-REFS></DYN-ID-DEF-MODE-INFO>"
         "</DYN-ID-DEF-MODE-INFOS></DYN-DEFINED-SPEC>",
         1},
        {"dynamic definition with its mode and message references",
         "<DYN-DEFINED-SPEC><DEF-MODE>ID</DEF-MODE><DYN-DEF-MESSAGE-REF ID-REF=\"D\"/><CLEAR-DYN-DEF-MESSAGE-REF ID-REF=\"C\"/>"
         "<READ-DYN-DEF-MESSAGE-REF ID-REF=\"R\"/><SUPPORTED-DYN-IDS/></DYN-DEFINED-SPEC>",
         "<DYN-DEFINED-SPEC><DYN-ID-DEF-MODE-INFOS><DYN-ID-DEF-MODE-INFO><DEF-MODE>ID</DEF-MODE><CLEAR-DYN-DEF-MESSAGE-REF ID-REF=\"C\"/>"
         "<READ-DYN-DEF-MESSAGE-REF ID-REF=\"R\"/><DYN-DEF-MESSAGE-REF ID-REF=\"D\"/><SUPPORTED-DYN-IDS/></DYN-ID-DEF-MODE-INFO>"
         "</DYN-ID-DEF-MODE-INFOS></DYN-DEFINED-SPEC>"},
        {"dynamic definition without lists", "<DYN-DEFINED-SPEC><X/></DYN-DEFINED-SPEC>", "<DYN-DEFINED-SPEC><X/></DYN-DEFINED-SPEC>"},
        {"new elements take the namespace of their parent", "<x:MUX xmlns:x=\"urn:x\"><x:SWITCH-KEY/></x:MUX>",
         "<x:MUX xmlns:x=\"urn:x\"><x:BYTE-POSITION>0</x:BYTE-POSITION><x:SWITCH-KEY/></x:MUX>"},
        {"rules apply at any depth, special data is left alone",
         "<A><B><SDG><MUX><SWITCH-KEY/></MUX></SDG></B></A>",
         "<A><B><SDG><MUX><BYTE-POSITION>0</BYTE-POSITION><SWITCH-KEY/></MUX></SDG></B></A>"},
    });
}

// Goes through the public ConvertOdx instead of ConvertDocument, so that the version check in
// front of the rules takes part. A root without MODEL-VERSION counts as 2.0, the same as one that
// states it.
TEST(Convert201Rules, OnlyVersion20IsConverted) {
    // Every root holds a MUX with a SWITCH-KEY and no BYTE-POSITION, which the rules would change.
    // A document that comes out unchanged was therefore held back by its version and not by a lack
    // of work.
    const struct {
        const char* root;
        bool converted;
    } cases[] = {
        {"<ODX MODEL-VERSION=\"2.0.1\"><MUX><SWITCH-KEY/></MUX></ODX>", false},
        {"<ODX MODEL-VERSION=\"2.2.0\"><MUX><SWITCH-KEY/></MUX></ODX>", false},
        {"<ODX MODEL-VERSION=\"2.0\"><MUX><SWITCH-KEY/></MUX></ODX>", true},
        {"<ODX ID=\"x\"><MUX><SWITCH-KEY/></MUX></ODX>", true},
    };
    for (const auto& c : cases) {
        InMemory201 converter;
        // If a root did not load, the checks below would say nothing about versions, so the test
        // ends here.
        ASSERT_TRUE(converter.LoadXMLFromString(c.root));
        // Asked before ConvertOdx, since a conversion raises the version of the document in memory
        // and with it the answer.
        EXPECT_EQ(converter.GetNeedUpdate(), c.converted) << c.root;
        // Without a file nothing can be saved: a conversion that was due raises at its save, one
        // that was not due reports that there was nothing to do and leaves the document as it was.
        if (c.converted) {
            // The exception is the sign that the version check let the document through; the
            // converted content is not looked at here.
            EXPECT_THROW(converter.ConvertOdx(), CXmlDomError) << c.root;
        } else {
            // False alone could also mean a failed conversion, which is why the text is compared
            // as well.
            EXPECT_FALSE(converter.ConvertOdx()) << c.root;
            // An added BYTE-POSITION or a changed MODEL-VERSION would show here. The roots in the
            // table are written in the DOM's own form, so an untouched document gives back the
            // same text.
            EXPECT_EQ(Zov::Platform::Utf16ToUtf8(converter.GetXMLString()), c.root);
        }
    }
}

}  // namespace
