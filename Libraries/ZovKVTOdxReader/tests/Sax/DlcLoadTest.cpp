// The diagnostic-layer-container pass: layers and their references, variant patterns, data
// dictionaries, processing instructions, the bookkeeping of loaded, pending and wanted IDs, and
// the reader codes of malformed documents.

#include "SaxTestSupport.h"

#include "ZovKVTOdxReader/Sax/ZovHandlerDlcLoad.h"
#include "ZovKVTOdxReader/Sax/ZovTableOfContent.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXAddParaInfo.h"
#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXComparamRef.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXEcuSharedData.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXEcuVariantPattern.h"
#include "ZovKVTOdxReader/ZovODXFunctionalGroup.h"
#include "ZovKVTOdxReader/ZovODXImportRef.h"
#include "ZovKVTOdxReader/ZovODXMatchingParameter.h"
#include "ZovKVTOdxReader/ZovODXParentRef.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXUnitSpec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Zov::Pointer::CPtrOwn;
using SaxTest::ParseText;
using IdFlags = CZovHandlerDlcLoad::IdFlags;

// Wraps the given markup in an XML declaration and an ODX root. The content goes in unescaped, so
// the caller must pass well-formed markup. The root declares the xsi prefix because some tests put
// xsi:type on inner elements, and a namespace-aware parser rejects an undeclared prefix.
std::string Odx(const std::string& content) {
    return "<?xml version=\"1.0\"?>\n<ODX xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" VERSION=\"2.0.1\">" +
           content + "</ODX>";
}
// The container's ID and short name are both DLC, the values the container tests compare with
// afterwards. The lists become its children, directly after the SHORT-NAME.
std::string Dlc(const std::string& lists) {
    return Odx("<DIAG-LAYER-CONTAINER ID=\"DLC\"><SHORT-NAME>DLC</SHORT-NAME>" + lists + "</DIAG-LAYER-CONTAINER>");
}
// The short name is derived from the ID, so Layer("PROTOCOL", "PR") gives ID PR and short name
// SN_PR, and a mix-up of the two values shows. Content follows the short name.
std::string Layer(const std::string& kind, const std::string& id, const std::string& content = "") {
    return "<" + kind + " ID=\"" + id + "\"><SHORT-NAME>SN_" + id + "</SHORT-NAME>" + content + "</" + kind + ">";
}
std::string LayerList(const std::string& list, const std::string& layers) { return "<" + list + ">" + layers + "</" + list + ">"; }
// The element is self-closing, so a reference with children, such as a PARENT-REF with
// NOT-INHERITED-DIAG-COMMS, has to be written out by hand.
std::string Ref(const std::string& element, const std::string& id) { return "<" + element + " ID-REF=\"" + id + "\"/>"; }

// Each Load makes a fresh handler, while the registry and the tables belong to the fixture and
// carry over from one Load to the next within a test. GoogleTest builds a new fixture for each
// test, so nothing carries over between tests. Root, Created and Only ask the current handler:
// they need a Load first and describe the latest one.
class DlcLoadTest : public ::testing::Test {
protected:
    // One pass with the registry and the three tables (and the table of content when asked).
    uint32_t Load(const std::string& xml, bool withTables = true,
                  const CZovHandlerOdxLoad::ObjectPtr& root = CZovHandlerOdxLoad::ObjectPtr()) {
        // This destroys the handler of the previous load, so a test that compares models across
        // two loads must hold its own pointer to the first one before loading again.
        m_handler = std::make_unique<CZovHandlerDlcLoad>();
        // With the default empty pointer the pass makes its own container; with a given one it
        // adds the layers of the document to that container.
        m_handler->SetRootObject(root);
        // The registry is set even without the tables, because the model stores references as the
        // numbers it hands out, not as text.
        m_handler->SetIdRef(&m_ids);
        if (withTables) {
            m_handler->SetPendingIds(&m_pending);
            m_handler->SetLoadedIds(&m_loaded);
            m_handler->SetComparamSpecIds(&m_specs);
            m_handler->SetTableOfContent(&m_toc);
        }
        // The result is the reader code: 0 for success, otherwise one of the ODX_E_ values.
        return ParseText(*m_handler, xml);
    }
    CPtrOwn<CZovODXDiagLayerContainer> Root() const {
        return Zov::Pointer::DynamicPtrCast<CZovODXDiagLayerContainer>(m_handler->GetRootObject());
    }
    template <class T>
    std::vector<CPtrOwn<T>> Created() const {
        return SaxTest::CreatedOf<T>(*m_handler);
    }
    template <class T>
    CPtrOwn<T> Only() const {
        // The count is checked with EXPECT because an ASSERT macro returns without a value and
        // cannot stand in a function that returns a pointer. With nothing found the result is an
        // empty pointer, with several it is the first, and either way the test is marked as
        // failed.
        std::vector<CPtrOwn<T>> found = Created<T>();
        EXPECT_EQ(1u, found.size());
        return found.empty() ? CPtrOwn<T>() : found.front();
    }
    static bool Flag(const IdFlags& table, const std::u16string& id) {
        // Find gives a pointer to the stored flag, or null for an unknown ID. An absent ID and one
        // stored with false therefore both read as false; where the difference matters, the tests
        // also ask Contains.
        const bool* flag = table.Find(id);
        return flag && *flag;
    }
    // The copy into a vector lets GoogleTest compare the whole list, order included, and print it
    // on a mismatch.
    static std::vector<uint32_t> Ids(const CZovHandlerIdRef::IdList& list) { return {list.begin(), list.end()}; }

    CZovHandlerIdRef m_ids;
    // A true flag marks a layer that was named by a reference and still has to be met. Meeting it
    // removes the entry, but an entry with false stays.
    IdFlags m_pending{Zov::Collection::BucketCount::Large};
    // Only a true flag counts as loaded. An entry with false does not keep a referenced layer from
    // being queued.
    IdFlags m_loaded{Zov::Collection::BucketCount::Large};
    // Comparam specs named by protocols, one entry per ID however often it is named.
    IdFlags m_specs{Zov::Collection::BucketCount::Large};
    // Maps a layer ID to the ECU variants to queue when that layer is met. It is empty unless a
    // test fills it.
    CZovTableOfContent m_toc;
    // Declared last and so destroyed first, before the registry and the tables whose addresses it
    // was given.
    std::unique_ptr<CZovHandlerDlcLoad> m_handler;
};

TEST_F(DlcLoadTest, BuildsTheFiveLayerKindsAndListsThemByKind) {
    ASSERT_EQ(0u, Load(Dlc(LayerList("PROTOCOLS", Layer("PROTOCOL", "PR")) +
                           LayerList("FUNCTIONAL-GROUPS", Layer("FUNCTIONAL-GROUP", "FG")) +
                           LayerList("ECU-SHARED-DATAS", Layer("ECU-SHARED-DATA", "ESD")) +
                           LayerList("BASE-VARIANTS", Layer("BASE-VARIANT", "BV1") + Layer("BASE-VARIANT", "BV2")) +
                           LayerList("ECU-VARIANTS", Layer("ECU-VARIANT", "EV")))));
    const CPtrOwn<CZovODXProtocol> protocol = Only<CZovODXProtocol>();
    ASSERT_TRUE(protocol);
    EXPECT_EQ(u"PR", protocol->GetID());
    EXPECT_EQ(u"SN_PR", protocol->GetShortName());
    // The numeric ID does not come from the document. It is the number the registry holds for the
    // text ID, and references use that number, so the layer and the registry must agree on it.
    EXPECT_EQ(m_ids.Lookup(u"PR"), protocol->getNumericId());
    EXPECT_EQ(u"FG", Only<CZovODXFunctionalGroup>()->GetID());
    EXPECT_EQ(u"ESD", Only<CZovODXEcuSharedData>()->GetID());
    EXPECT_EQ(u"EV", Only<CZovODXEcuVariant>()->GetID());
    const std::vector<CPtrOwn<CZovODXBaseVariant>> bases = Created<CZovODXBaseVariant>();
    ASSERT_EQ(2u, bases.size());

    EXPECT_EQ(std::vector<uint32_t>{m_ids.Lookup(u"PR")}, Ids(m_ids.GetProtocolIds()));
    EXPECT_EQ(std::vector<uint32_t>{m_ids.Lookup(u"FG")}, Ids(m_ids.GetFunctionalGroupIds()));
    EXPECT_EQ(std::vector<uint32_t>{m_ids.Lookup(u"ESD")}, Ids(m_ids.GetEcuSharedDataIds()));
    // The outer parentheses keep the macro from splitting its argument at the comma, since braces
    // do not group for the preprocessor. BV1 before BV2 is document order.
    EXPECT_EQ((std::vector<uint32_t>{m_ids.Lookup(u"BV1"), m_ids.Lookup(u"BV2")}), Ids(m_ids.GetBaseVariantIds()));
    EXPECT_EQ(std::vector<uint32_t>{m_ids.Lookup(u"EV")}, Ids(m_ids.GetEcuVariantIds()));
    for (const char16_t* id : {u"PR", u"FG", u"ESD", u"BV1", u"BV2", u"EV"}) EXPECT_TRUE(Flag(m_loaded, id));
    // No layer here refers to another and the table of content is empty, so nothing may be queued.
    EXPECT_EQ(0, m_pending.GetCount());
}

TEST_F(DlcLoadTest, TheContainerHoldsTheLayersOfItsLists) {
    ASSERT_EQ(0u, Load(Dlc(LayerList("PROTOCOLS", Layer("PROTOCOL", "PR1")) + LayerList("PROTOCOLS", Layer("PROTOCOL", "PR2")) +
                           LayerList("FUNCTIONAL-GROUPS", Layer("FUNCTIONAL-GROUP", "FG")) +
                           LayerList("ECU-SHARED-DATAS", Layer("ECU-SHARED-DATA", "ESD")) +
                           LayerList("BASE-VARIANTS", Layer("BASE-VARIANT", "BV")) +
                           LayerList("ECU-VARIANTS", Layer("ECU-VARIANT", "EV1") + Layer("ECU-VARIANT", "EV2")))));
    const CPtrOwn<CZovODXDiagLayerContainer> container = Root();
    ASSERT_TRUE(container);
    EXPECT_EQ(u"DLC", container->GetID());
    EXPECT_EQ(u"DLC", container->GetShortName());
    EXPECT_EQ(m_ids.Lookup(u"DLC"), container->getNumericId());
    EXPECT_EQ(2u, container->GetProtocolCount());  // two lists of one kind accumulate
    // Indexes start at 0 and run on across both lists: PR1 has index 0, and PR2 from the second
    // list has index 1.
    EXPECT_EQ(u"PR2", container->GetProtocolByIndex(1)->GetID());
    EXPECT_EQ(1u, container->GetFunctionalGroupCount());
    EXPECT_EQ(1u, container->GetEcuSharedDataCount());
    EXPECT_EQ(1u, container->GetBaseVariantCount());
    ASSERT_EQ(2u, container->GetEcuVariantCount());
    EXPECT_EQ(u"EV2", container->GetEcuVariantByIndex(1)->GetID());
    EXPECT_TRUE(container->GetBaseVariantByID(u"BV"));
    // A depth above zero would mean that an object was pushed for an element and not popped at its
    // end.
    EXPECT_EQ(0u, m_handler->GetObjectStackDepth());
}

TEST_F(DlcLoadTest, FurtherDocumentsAddTheirLayersToTheFirstContainer) {
    ASSERT_EQ(0u, Load(Dlc(LayerList("ECU-VARIANTS", Layer("ECU-VARIANT", "EV1") + Layer("ECU-VARIANT", "EV2") +
                                                    Layer("ECU-VARIANT", "EV3")))));
    // The test's own pointer is needed because the next Load replaces the handler that made this
    // container.
    const CPtrOwn<CZovODXDiagLayerContainer> first = Root();
    ASSERT_TRUE(first);
    const std::string second = Odx("<DIAG-LAYER-CONTAINER ID=\"DLC_2\"><SHORT-NAME>SECOND</SHORT-NAME>" +
                                   LayerList("ECU-VARIANTS", Layer("ECU-VARIANT", "EV4") + Layer("ECU-VARIANT", "EV5")) +
                                   LayerList("BASE-VARIANTS", Layer("BASE-VARIANT", "BV")) + "</DIAG-LAYER-CONTAINER>");
    // Handing in the first container as root makes the pass append to it: three ECU variants from
    // the first document and two from this one give the five checked below.
    ASSERT_EQ(0u, Load(second, true, first));
    EXPECT_EQ(first.Get(), m_handler->GetRootObject().Get());
    EXPECT_EQ(u"DLC", first->GetID());  // not read again
    EXPECT_EQ(u"SECOND", first->GetShortName());  // names still reach the container
    ASSERT_EQ(5u, first->GetEcuVariantCount());
    // The expected ID is built from the index: 0 gives EV1 and 4 gives EV5. New layers must
    // therefore come after the existing ones, in document order.
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(u"EV" + std::u16string(1, char16_t(u'1' + i)), first->GetEcuVariantByIndex(i)->GetID());
    EXPECT_EQ(1u, first->GetBaseVariantCount());
    EXPECT_TRUE(Created<CZovODXDiagLayerContainer>().empty());  // no second container
}

TEST_F(DlcLoadTest, ADocumentWithoutContainerHasNoRoot) {
    // A well-formed document without a container is no error. The code is 0 and only the empty
    // root tells the caller that nothing was read.
    EXPECT_EQ(0u, Load(Odx("<ADMIN-DATA/>")));
    EXPECT_FALSE(m_handler->GetRootObject());
    // The container is never closed, so the ODX end tag does not match the open element and the
    // parser stops.
    EXPECT_EQ(ODX_E_SAX_PARSE, Load("<ODX><DIAG-LAYER-CONTAINER ID=\"D\">" + LayerList("BASE-VARIANTS", "") + "</ODX>"));
}

TEST_F(DlcLoadTest, ParentImportAndComparamReferences) {
    // The first parent carries a DOCREF and two not-inherited entries, one of them without a
    // SHORT-NAME; the second is a bare reference.
    const std::string parents =
        "<PARENT-REFS><PARENT-REF ID-REF=\"BV\" DOCREF=\"ignored\" xsi:type=\"BASE-VARIANT-REF\">"
        "<NOT-INHERITED-DIAG-COMMS>"
        "<NOT-INHERITED-DIAG-COMM><DIAG-COMM-SNREF SHORT-NAME=\"ReadVin\"/></NOT-INHERITED-DIAG-COMM>"
        "<NOT-INHERITED-DIAG-COMM><DIAG-COMM-SNREF/></NOT-INHERITED-DIAG-COMM>"
        "</NOT-INHERITED-DIAG-COMMS></PARENT-REF>" +
        Ref("PARENT-REF", "FG") + "</PARENT-REFS>";
    const std::string comparams = "<COMPARAM-REFS><COMPARAM-REF ID-REF=\"CP_P2\"><VALUE> 25 </VALUE></COMPARAM-REF>" +
                                  Ref("COMPARAM-REF", "CP_BAUD") + "</COMPARAM-REFS>";
    ASSERT_EQ(0u, Load(Dlc(LayerList("ECU-VARIANTS", Layer("ECU-VARIANT", "EV",
                                                      parents + comparams + "<IMPORT-REFS>" + Ref("IMPORT-REF", "ESD") +
                                                          "</IMPORT-REFS>")))));
    const CPtrOwn<CZovODXEcuVariant> variant = Only<CZovODXEcuVariant>();
    ASSERT_TRUE(variant);
    ASSERT_EQ(2u, variant->GetParentRefCount());
    const auto first = variant->GetParentRefIdByIndex(0);
    // The stored parent is the registry's number for ID-REF, although no layer BV exists in this
    // document. A reference can thus be kept before its target is read.
    EXPECT_EQ(m_ids.Lookup(u"BV"), first->GetParentId());
    EXPECT_EQ(2u, first->GetNotInheritedCount());  // the entry without SNREF names ""
    EXPECT_FALSE(first->IsInhertited(u"ReadVin"));
    // Names are compared case-sensitively, so readvin does not match the excluded ReadVin and
    // still counts as inherited.
    EXPECT_TRUE(first->IsInhertited(u"readvin"));
    EXPECT_EQ(m_ids.Lookup(u"FG"), variant->GetParentRefIdByIndex(1)->GetParentId());
    ASSERT_EQ(1u, variant->GetImportRefCount());
    EXPECT_EQ(m_ids.Lookup(u"ESD"), variant->GetImportRefIdByIndex(0)->GetImportId());

    const std::vector<CPtrOwn<CZovODXComparamRef>> refs = Created<CZovODXComparamRef>();
    ASSERT_EQ(2u, refs.size());
    EXPECT_EQ(m_ids.Lookup(u"CP_P2"), refs[0]->GetComparamId());
    // The blanks around the value are kept, so code that turns it into a number has to cope with
    // them.
    EXPECT_EQ(u" 25 ", refs[0]->GetValue());
    EXPECT_EQ(m_ids.Lookup(u"CP_BAUD"), refs[1]->GetComparamId());
    EXPECT_EQ(u"", refs[1]->GetValue());

    // Every referenced layer is now pending; comparams are not layers.
    for (const char16_t* id : {u"BV", u"FG", u"ESD"}) EXPECT_TRUE(Flag(m_pending, id)) << Zov::Platform::Utf16ToUtf8(id);
    // The three are BV, FG and ESD. CP_P2 and CP_BAUD would raise the count if comparam references
    // were queued as well.
    EXPECT_EQ(3, m_pending.GetCount());
}

TEST_F(DlcLoadTest, PendingLoadedAndComparamSpecBookkeeping) {
    m_pending.SetAt(u"BV", true);        // met now: removed
    m_pending.SetAt(u"EV_FALSE", false);  // met now with flag false: stays
    m_pending.SetAt(u"QUEUED", false);   // referenced now: flag set
    m_loaded.SetAt(u"LOADED", true);     // referenced now: nothing
    // An entry with false is not loaded, so the PARENT-REF below must still queue this ID.
    m_loaded.SetAt(u"NOT_LOADED", false);
    // Already known but not wanted; the protocol's reference must set the flag without adding a
    // second entry.
    m_specs.SetAt(u"SPEC_OLD", false);
    // Meeting BV queues these variants. LOADED is already loaded and is left out, so only EV_A and
    // EV_B join the pending table.
    m_toc.SetAt(u"BV", {u"EV_A", u"LOADED", u"EV_B"});
    // SPEC is named twice on purpose, to show that a repeated reference leaves one entry.
    const std::string protocol = Layer("PROTOCOL", "PR",
                                       Ref("COMPARAM-SPEC-REF", "SPEC") + Ref("COMPARAM-SPEC-REF", "SPEC") +
                                           Ref("COMPARAM-SPEC-REF", "SPEC_OLD"));
    const std::string base = Layer("BASE-VARIANT", "BV",
                                   "<PARENT-REFS>" + Ref("PARENT-REF", "LOADED") + Ref("PARENT-REF", "QUEUED") +
                                       Ref("PARENT-REF", "NOT_LOADED") + "</PARENT-REFS>" +
                                       Ref("COMPARAM-SPEC-REF", "SPEC_OF_BASE"));
    ASSERT_EQ(0u, Load(Dlc(LayerList("PROTOCOLS", protocol) + LayerList("BASE-VARIANTS", base) +
                           LayerList("ECU-VARIANTS", Layer("ECU-VARIANT", "EV_FALSE")))));

    EXPECT_FALSE(m_pending.Contains(std::u16string(u"BV")));
    EXPECT_TRUE(m_pending.Contains(std::u16string(u"EV_FALSE")));
    EXPECT_FALSE(Flag(m_pending, u"EV_FALSE"));
    EXPECT_TRUE(Flag(m_pending, u"QUEUED"));
    EXPECT_FALSE(m_pending.Contains(std::u16string(u"LOADED")));
    EXPECT_TRUE(Flag(m_pending, u"NOT_LOADED"));
    // The table of content's ECU variants of BV follow it, but for the loaded one.
    EXPECT_TRUE(Flag(m_pending, u"EV_A"));
    EXPECT_TRUE(Flag(m_pending, u"EV_B"));
    // The five are EV_FALSE, QUEUED, NOT_LOADED, EV_A and EV_B. BV has left the table and LOADED
    // never entered it.
    EXPECT_EQ(5, m_pending.GetCount());
    for (const char16_t* id : {u"PR", u"BV", u"EV_FALSE"}) EXPECT_TRUE(Flag(m_loaded, id));

    // Protocol specs are wanted once each; a base variant keeps no spec reference, so wants none.
    EXPECT_TRUE(Flag(m_specs, u"SPEC"));
    EXPECT_TRUE(Flag(m_specs, u"SPEC_OLD"));
    EXPECT_FALSE(m_specs.Contains(std::u16string(u"SPEC_OF_BASE")));
    EXPECT_EQ(2, m_specs.GetCount());
}

TEST_F(DlcLoadTest, WithoutTablesTheModelIsStillBuilt) {
    // The table of content is filled but not handed to the handler, so meeting BV must not queue
    // EV.
    m_toc.SetAt(u"BV", {u"EV"});
    ASSERT_EQ(0u, Load(Dlc(LayerList("BASE-VARIANTS", Layer("BASE-VARIANT", "BV", "<PARENT-REFS>" + Ref("PARENT-REF", "X") +
                                                                               "</PARENT-REFS>")) +
                           LayerList("PROTOCOLS", Layer("PROTOCOL", "PR", Ref("COMPARAM-SPEC-REF", "SPEC")))),
                       false));
    const CPtrOwn<CZovODXBaseVariant> base = Only<CZovODXBaseVariant>();
    ASSERT_TRUE(base);
    EXPECT_EQ(1u, base->GetParentRefCount());
    // The sum is zero only if all three tables stayed empty, although the document holds a parent
    // reference and a spec reference.
    EXPECT_EQ(0, m_pending.GetCount() + m_loaded.GetCount() + m_specs.GetCount());
}

TEST_F(DlcLoadTest, EcuVariantPatternsAndTheirMatchingParameters) {
    // The first pattern has one complete parameter and one with just an expected value; the second
    // pattern is an empty element.
    const std::string patterns =
        "<ECU-VARIANT-PATTERNS><ECU-VARIANT-PATTERN><MATCHING-PARAMETERS>"
        "<MATCHING-PARAMETER><EXPECTED-VALUE> 0x12 </EXPECTED-VALUE><DIAG-COMM-SNREF SHORT-NAME=\"ReadId\"/>"
        "<OUT-PARAM-IF-SNREF SHORT-NAME=\"Id\"/></MATCHING-PARAMETER>"
        "<MATCHING-PARAMETER><EXPECTED-VALUE>B</EXPECTED-VALUE></MATCHING-PARAMETER>"
        "</MATCHING-PARAMETERS></ECU-VARIANT-PATTERN><ECU-VARIANT-PATTERN/></ECU-VARIANT-PATTERNS>";
    ASSERT_EQ(0u, Load(Dlc(LayerList("ECU-VARIANTS", Layer("ECU-VARIANT", "EV", patterns)) +
                           LayerList("BASE-VARIANTS", Layer("BASE-VARIANT", "BV", patterns)))));
    const CPtrOwn<CZovODXEcuVariant> variant = Only<CZovODXEcuVariant>();
    ASSERT_TRUE(variant);
    ASSERT_EQ(2u, variant->GetEcuVariantPatternCount());
    const auto pattern = variant->GetEcuVariantPatternByIndex(0);
    ASSERT_EQ(2u, pattern->GetMatchingParameterCount());
    const auto parameter = pattern->GetMatchingParameterByIndex(0);
    EXPECT_EQ(u" 0x12 ", parameter->GetExpectedValue());
    EXPECT_EQ(u"ReadId", parameter->GetDiagCommSnRef());
    EXPECT_EQ(u"Id", parameter->GetOutParamIfSnRef());
    EXPECT_EQ(u"B", pattern->GetMatchingParameterByIndex(1)->GetExpectedValue());
    // An empty pattern element still counts as a pattern, only without parameters.
    EXPECT_EQ(0u, variant->GetEcuVariantPatternByIndex(1)->GetMatchingParameterCount());
    // A base variant has no patterns: its ECU-VARIANT-PATTERNS is skipped.
    EXPECT_EQ(2u, Created<CZovODXEcuVariantPattern>().size());
}

// ECU shared data reads neither parent nor import references: nothing is stored or queued for
// them, so a layer they alone name is not looked for.
TEST_F(DlcLoadTest, EcuSharedDataSkipsParentAndImportRefs) {
    ASSERT_EQ(0u, Load(Dlc(LayerList("ECU-SHARED-DATAS",
                                Layer("ECU-SHARED-DATA", "ESD",
                                      "<PARENT-REFS>" + Ref("PARENT-REF", "P") + "</PARENT-REFS><IMPORT-REFS>" +
                                          Ref("IMPORT-REF", "I") + "</IMPORT-REFS>")))));
    const CPtrOwn<CZovODXEcuSharedData> shared = Only<CZovODXEcuSharedData>();
    ASSERT_TRUE(shared);
    EXPECT_EQ(0u, shared->GetParentRefCount());
    EXPECT_EQ(0u, shared->GetImportRefCount());
    // Contains is stricter than Flag here: even an entry stored with false would fail the test.
    EXPECT_FALSE(m_pending.Contains(std::u16string(u"P")));
    EXPECT_FALSE(m_pending.Contains(std::u16string(u"I")));
}

TEST_F(DlcLoadTest, DataDictionaryHandsItsDopsAndUnitSpecToItsLayerOnly) {
    const std::string dictionary =
        "<DIAG-DATA-DICTIONARY-SPEC><DATA-OBJECT-PROPS>"
        "<DATA-OBJECT-PROP ID=\"DOP1\"><SHORT-NAME>D1</SHORT-NAME></DATA-OBJECT-PROP>"
        "<DATA-OBJECT-PROP ID=\"DOP2\"><SHORT-NAME>D2</SHORT-NAME></DATA-OBJECT-PROP>"
        "</DATA-OBJECT-PROPS><STRUCTURES><STRUCTURE ID=\"S\"/></STRUCTURES>"
        "<UNIT-SPEC><UNITS><UNIT ID=\"U\"><SHORT-NAME>U</SHORT-NAME></UNIT></UNITS></UNIT-SPEC>"
        "</DIAG-DATA-DICTIONARY-SPEC>";
    // BV2 follows BV1 with an empty dictionary, so data properties or a unit spec carried over
    // from the layer before would show up in BV2.
    ASSERT_EQ(0u, Load(Dlc(LayerList("BASE-VARIANTS", Layer("BASE-VARIANT", "BV1", dictionary) +
                                                     Layer("BASE-VARIANT", "BV2",
                                                           "<DIAG-DATA-DICTIONARY-SPEC/>")))));
    const std::vector<CPtrOwn<CZovODXBaseVariant>> bases = Created<CZovODXBaseVariant>();
    ASSERT_EQ(2u, bases.size());
    // The two DOPs, then the structure, which is a DOP of the layer as well.
    EXPECT_EQ(3u, bases[0]->GetDataObjectPropCount());
    EXPECT_EQ(u"D2", bases[0]->GetDataObjectPropByIndex(1)->GetShortName());
    ASSERT_TRUE(bases[0]->GetUnitSpec());
    EXPECT_EQ(1u, bases[0]->GetUnitSpec()->GetUnitCount());
    EXPECT_EQ(0u, bases[1]->GetDataObjectPropCount());
    EXPECT_FALSE(bases[1]->GetUnitSpec());
}

TEST_F(DlcLoadTest, ProcessingInstructionsBecomeAdditionalParameterInfo) {
    // Three instructions belong to the layer: one directly inside it, one inside the skipped
    // ADMIN-DATA and one whose quote is never closed.
    const std::string layer =
        "<BASE-VARIANT ID=\"BV\"><?KVT TypeOfSignal=\"3\" string Color=\"red\" float Gain=\"1.5\"?>"
        "<SHORT-NAME>BV</SHORT-NAME><ADMIN-DATA><?Admin Owner=\"me\"?><DOC-REVISIONS/></ADMIN-DATA>"
        "<?Broken Name=\"unclosed?></BASE-VARIANT>";
    // The document is written out by hand because instructions are also needed before the root,
    // inside ODX and inside the container, all outside any layer.
    ASSERT_EQ(0u, Load("<?xml version=\"1.0\"?><?Top A=\"1\"?><ODX><?InOdx A=\"1\"?>"
                       "<DIAG-LAYER-CONTAINER ID=\"DLC\"><?InContainer A=\"1\"?><BASE-VARIANTS>" +
                       layer + "</BASE-VARIANTS></DIAG-LAYER-CONTAINER></ODX>"));
    const CPtrOwn<CZovODXBaseVariant> base = Only<CZovODXBaseVariant>();
    ASSERT_TRUE(base);
    // The three are KVT, Admin and Broken. Top, InOdx and InContainer stand outside the layer and
    // must not reach it.
    ASSERT_EQ(3u, base->GetParaInfoCollectionCount());
    const auto kvt = base->GetParaInfoCollectionByIndex(0);
    EXPECT_EQ(u"KVT", kvt->GetName());
    ASSERT_EQ(3u, kvt->GetAddParaInfoCount());
    EXPECT_EQ(u"TypeOfSignal", kvt->GetAddParaInfoByIndex(0)->GetName());
    EXPECT_EQ(u"3", kvt->GetAddParaInfoByIndex(0)->GetValue());
    // No type word stands before the first pair, so its data type is the enumerator with value 0.
    EXPECT_EQ(enumDataType(0), kvt->GetAddParaInfoByIndex(0)->GetDataType());
    // In the instruction the word string precedes Color. That word is not part of the name, but
    // the blank after it is, so a lookup by name has to include the blank.
    EXPECT_EQ(u" Color", kvt->GetAddParaInfoByIndex(1)->GetName());
    EXPECT_EQ(u"red", kvt->GetAddParaInfoByIndex(1)->GetValue());
    EXPECT_EQ(u" Gain", kvt->GetAddParaInfoByIndex(2)->GetName());
    // Inside a skipped element the instruction belongs to the enclosing layer.
    EXPECT_EQ(u"Admin", base->GetParaInfoCollectionByIndex(1)->GetName());
    EXPECT_EQ(u"me", base->GetParaInfoCollectionByIndex(1)->GetAddParaInfoByIndex(0)->GetValue());
    EXPECT_EQ(u"Broken", base->GetParaInfoCollectionByIndex(2)->GetName());
    // The unclosed quote costs the entry, not the load: the collection keeps its name without any
    // parameters, and the result above was still 0.
    EXPECT_EQ(0u, base->GetParaInfoCollectionByIndex(2)->GetAddParaInfoCount());
}

struct FailureCase {
    const char* name;
    std::string document;
    // The value 0 marks a document that has to load despite its odd content.
    uint32_t expected;
};

TEST_F(DlcLoadTest, MalformedDocumentsEndWithReaderCodes) {
    // A reference without ID-REF fails only where the layer reads that element. An empty
    // IMPORT-REF gives ODX_E_VALIDATION in a functional group but 0 in ECU shared data, and
    // COMPARAM-SPEC-REF behaves the same way in a protocol and in a base variant. The spec, flash,
    // job and vehicle documents are well-formed and are refused for their category alone. In the
    // last case BIT-LENGTH is 8x: taking the leading 8 and dropping the rest would fail the test.
    const std::vector<FailureCase> cases = {
        {"PARENT-REF without ID-REF",
         Dlc(LayerList("BASE-VARIANTS", Layer("BASE-VARIANT", "BV", "<PARENT-REFS><PARENT-REF/></PARENT-REFS>"))),
         ODX_E_VALIDATION},
        {"IMPORT-REF without ID-REF",
         Dlc(LayerList("FUNCTIONAL-GROUPS", Layer("FUNCTIONAL-GROUP", "F", "<IMPORT-REFS><IMPORT-REF/></IMPORT-REFS>"))),
         ODX_E_VALIDATION},
        {"IMPORT-REF of ECU shared data is not read",
         Dlc(LayerList("ECU-SHARED-DATAS", Layer("ECU-SHARED-DATA", "E", "<IMPORT-REFS><IMPORT-REF/></IMPORT-REFS>"))), 0},
        {"COMPARAM-REF without ID-REF",
         Dlc(LayerList("PROTOCOLS", Layer("PROTOCOL", "P", "<COMPARAM-REFS><COMPARAM-REF/></COMPARAM-REFS>"))),
         ODX_E_VALIDATION},
        {"COMPARAM-SPEC-REF without ID-REF",
         Dlc(LayerList("PROTOCOLS", Layer("PROTOCOL", "P", "<COMPARAM-SPEC-REF/>"))), ODX_E_VALIDATION},
        {"COMPARAM-SPEC-REF outside a protocol is not read",
         Dlc(LayerList("BASE-VARIANTS", Layer("BASE-VARIANT", "BV", "<COMPARAM-SPEC-REF/>"))), 0},
        {"comparam spec document", Odx("<COMPARAM-SPEC ID=\"CS\"/>"), ODX_E_CATEGORY_NOT_SUPPORTED},
        {"flash document", Odx("<FLASH ID=\"F\"/>"), ODX_E_CATEGORY_NOT_SUPPORTED},
        {"multiple ECU job spec", Odx("<MULTIPLE-ECU-JOB-SPEC/>"), ODX_E_CATEGORY_NOT_SUPPORTED},
        {"vehicle info spec", Odx("<VEHICLE-INFO-SPEC/>"), ODX_E_CATEGORY_NOT_SUPPORTED},
        {"not well-formed", "<ODX><DIAG-LAYER-CONTAINER><BASE-VARIANTS></ODX>", ODX_E_SAX_PARSE},
        {"empty input", "", ODX_E_SAX_PARSE},
        {"broken number in a DOP", Dlc(LayerList("BASE-VARIANTS", Layer("BASE-VARIANT", "BV",
             "<DIAG-DATA-DICTIONARY-SPEC><DATA-OBJECT-PROPS><DATA-OBJECT-PROP ID=\"D\"><DIAG-CODED-TYPE "
             "xsi:type=\"STANDARD-LENGTH-TYPE\" BASE-DATA-TYPE=\"A_UINT32\"><BIT-LENGTH>8x</BIT-LENGTH>"
             "</DIAG-CODED-TYPE></DATA-OBJECT-PROP></DATA-OBJECT-PROPS></DIAG-DATA-DICTIONARY-SPEC>"))),
         ODX_E_VALIDATION},
    };
    // Every case gets a new handler but shares the fixture's tables, so IDs such as BV stay in
    // them from case to case. Only the result code is compared.
    for (const FailureCase& c : cases) EXPECT_EQ(c.expected, Load(c.document)) << c.name;
}

TEST_F(DlcLoadTest, UnknownContentIsSkipped) {
    // HIDDEN sits in a proper BASE-VARIANTS list, but below an unknown element. The whole subtree
    // has to be skipped, not just the unknown tag itself.
    ASSERT_EQ(0u, Load(Odx("<ADMIN-DATA/><DIAG-LAYER-CONTAINER ID=\"DLC\"><UNKNOWN><BASE-VARIANTS>" +
                           Layer("BASE-VARIANT", "HIDDEN") + "</BASE-VARIANTS></UNKNOWN>" +
                           LayerList("BASE-VARIANTS", Layer("BASE-VARIANT", "BV", "<SDGS><SDG/></SDGS><DESC><p/></DESC>")) +
                           "</DIAG-LAYER-CONTAINER>")));
    const CPtrOwn<CZovODXBaseVariant> base = Only<CZovODXBaseVariant>();
    ASSERT_TRUE(base);
    EXPECT_EQ(u"BV", base->GetID());
    // A skipped layer must not be recorded as loaded, or a later reference to it would not be
    // queued.
    EXPECT_FALSE(m_loaded.Contains(std::u16string(u"HIDDEN")));
    EXPECT_EQ(0u, m_handler->GetObjectStackDepth());
}

}  // namespace
