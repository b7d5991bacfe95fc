/*
 * Checks the search that starts at a diagnostic layer, climbs its parent refs and collects the
 * protocols that apply to a service. LayerGraph builds the layers: Add creates them, SetParents
 * names their parents by numeric id, and Link must run last to turn those ids into layers. The
 * tests then cover filtering by protocol snref, repeated paths, cycles, and graphs that are too
 * deep or too wide. The last test follows the result into BuildComparamCollection, where the found
 * protocol supplies the comparam spec. Failures also leave details in the static
 * CZovODXReaderErrorInfo, so tests that provoke them clear it.
 */
#include "OdxServiceTestSupport.h"

#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamCollection.h"
#include "ZovKVTOdxReader/ZovODXComparamManager.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

namespace {

using namespace ServiceTest;
using Access = ZovODXModelTestAccess;
using CommAccess = ZovODXDiagCommTestAccess;
using ZovODXTesting::ProtocolSnref;
using ZovODXTesting::Service;

// Layers linked by parent refs through an element table, as after loading.
class LayerGraph {
public:
    // The layer lives on the heap, so the returned reference stays valid when later calls make the
    // vector grow. Parent refs use the numeric id, which must therefore be unique within a graph,
    // while short names may repeat.
    template <class Layer>
    Layer& Add(const std::u16string& shortName, uint32_t numericId) {
        auto layer = std::make_unique<Layer>();
        Access::Identify(*layer, shortName, u"ID_" + shortName, numericId);
        Layer& result = *layer;
        m_layers.push_back(std::move(layer));
        return result;
    }
    // Enters every layer in the table and resolves every parent ref.
    void Link() {
        // All layers go into the table before the first ref is resolved, because a ref may name a
        // layer added later, or even its own layer in the cyclic tests. Resolving in the same pass
        // would miss those ids.
        for (auto& layer : m_layers) layer->ResolveNumericId(m_table);
        uint32_t failure = 0;
        for (auto& layer : m_layers)
            for (uint32_t i = 0; i < layer->GetParentRefCount(); ++i)
                layer->GetParentRefIdByIndex(i)->PostProcess(m_table, failure);
    }

private:
    std::vector<std::unique_ptr<CZovODXDiagLayer>> m_layers;
    // Declared after the layers, so it is destroyed before them.
    CZovODXElementTable m_table{1031};
};

// Replaces the service's whole snref list. An empty name list leaves the service without any
// protocol restriction.
void SetSnrefs(Service& service, std::initializer_list<const char16_t*> names) {
    CZovODXDiagComm::ProtocolSnrefList list;
    for (const char16_t* name : names) {
        auto* snref = new ProtocolSnref();
        snref->setProtocolSnref(name);
        list.AddTail(CPtrOwn<CZovODXProtocolSnref>(snref));
    }
    service.setProtocolSnrefs(list);
}

// Keeps the order and the duplicates of the search result, so a comparison checks the order of the
// walk as well as its content.
std::vector<std::u16string> Names(const CZovODXDiagComm::ProtocolList& found) {
    std::vector<std::u16string> names;
    for (const auto& p : found) names.push_back(p->GetShortName());
    return names;
}

using NameList = std::vector<std::u16string>;

TEST(FindProtocol, WalksParentRefsInOrderAndHonoursProtocolSnrefs) {
    LayerGraph graph;
    auto& uds = graph.Add<CZovODXProtocol>(u"UDS", 1);
    graph.Add<CZovODXProtocol>(u"KWP", 2);
    auto& base = graph.Add<CZovODXBaseVariant>(u"BV", 3);
    auto& variant = graph.Add<CZovODXEcuVariant>(u"EV", 4);
    auto& shared = graph.Add<CZovODXEcuSharedData>(u"ESD", 5);
    // The order of these ids decides the order of the result: UDS is reached before KWP. The
    // variant gets to both through the base variant, two steps up.
    SetParents(base, {1, 2});
    SetParents(variant, {3});
    graph.Link();

    struct Case {
        std::initializer_list<const char16_t*> snrefs;
        CZovODXDiagLayer* start;
        NameList expected;
    };
    const Case cases[] = {
        {{}, &variant, {u"UDS", u"KWP"}},  // every protocol applies without snrefs
        {{u"KWP"}, &variant, {u"KWP"}},
        {{u"kwp"}, &variant, {}},  // exact comparison
        {{u"CAN", u"UDS"}, &base, {u"UDS"}},
        {{}, &uds, {u"UDS"}},  // the walk stops at a protocol layer
        {{u"KWP"}, &uds, {}},
        {{}, &shared, {}},  // no parents, no protocol
    };
    // Each case has a fresh service and result list, so nothing found in one case can leak into
    // the next. A search that finds nothing still returns 0; the empty list is the only sign.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Service service;
        SetSnrefs(service, c.snrefs);
        CZovODXDiagComm::ProtocolList found;
        EXPECT_EQ(CommAccess::FindProtocol(service, found, c.start), 0u) << "case " << i;
        EXPECT_EQ(Names(found), c.expected) << "case " << i;
    }
    // A null start layer is accepted as well and gives success with an empty list.
    Service service;
    CZovODXDiagComm::ProtocolList found;
    EXPECT_EQ(CommAccess::FindProtocol(service, found, nullptr), 0u);
    EXPECT_EQ(found.GetCount(), 0);
}

// Two parent refs that both lead to the protocol add it twice (the comparam build then refuses it).
TEST(FindProtocol, EveryPathToAProtocolCounts) {
    LayerGraph graph;
    graph.Add<CZovODXProtocol>(u"UDS", 1);
    auto& left = graph.Add<CZovODXFunctionalGroup>(u"L", 2);
    auto& right = graph.Add<CZovODXFunctionalGroup>(u"R", 3);
    auto& bottom = graph.Add<CZovODXBaseVariant>(u"BV", 4);
    // The walk from BV goes through L to UDS and then through R to UDS, so the same protocol
    // object is listed twice. A shared ancestor is not taken for a cycle.
    SetParents(left, {1});
    SetParents(right, {1});
    SetParents(bottom, {2, 3});
    graph.Link();
    Service service;
    CZovODXDiagComm::ProtocolList found;
    EXPECT_EQ(CommAccess::FindProtocol(service, found, &bottom), 0u);
    EXPECT_EQ(Names(found), (NameList{u"UDS", u"UDS"}));
}

TEST(FindProtocol, ACyclicParentChainIsAReaderErrorNotAStackOverflow) {
    LayerGraph graph;
    graph.Add<CZovODXProtocol>(u"UDS", 1);
    auto& a = graph.Add<CZovODXBaseVariant>(u"A", 2);
    auto& b = graph.Add<CZovODXFunctionalGroup>(u"B", 3);
    auto& self = graph.Add<CZovODXEcuVariant>(u"SELF", 4);
    // Layer A reaches UDS directly and also enters the loop A, B, A. The search must fail although
    // it could already have found a protocol. SELF is the shortest loop, a layer that is its own
    // parent.
    SetParents(a, {1, 3});
    SetParents(b, {2});
    SetParents(self, {4});
    graph.Link();
    for (CZovODXDiagLayer* start : {static_cast<CZovODXDiagLayer*>(&a), static_cast<CZovODXDiagLayer*>(&self)}) {
        // The error info is static, so it is cleared to keep the first start layer's failure out
        // of the second check.
        CZovODXReaderErrorInfo::ClearErrorInfo();
        Service service;
        CZovODXDiagComm::ProtocolList found;
        EXPECT_EQ(CommAccess::FindProtocol(service, found, start), ODX_E_DIAG_LAYER_ANALYSIS);
        // The detail text is kept for reference failures alone.
        EXPECT_EQ(CZovODXReaderErrorInfo::GetErrorMessage(ODX_E_DIAG_LAYER_ANALYSIS, u"x"),
                  u"Error while analysing Diag-Layer in x!\n\r");
    }
    CZovODXReaderErrorInfo::ClearErrorInfo();
}

TEST(FindProtocol, ChainsTooDeepOrTooWideAreRefused) {
    // A straight chain longer than any real hierarchy.
    LayerGraph deep;
    deep.Add<CZovODXProtocol>(u"UDS", 1);
    // Exceeds the limit by ten layers, so the test follows the constant if it changes and does not
    // depend on exactly where the limit falls.
    const uint32_t length = CZovODXDiagComm::MAX_PARENT_DEPTH + 10;
    CZovODXDiagLayer* last = nullptr;
    for (uint32_t i = 0; i < length; ++i) {
        auto& layer = deep.Add<CZovODXFunctionalGroup>(u"L" + std::u16string(1, char16_t(u'A' + i % 26)), 10 + i);
        // The first group points to the protocol with id 1, and each later one to the group before
        // it: for i = 3 the layer has id 13 and parent 12. Names repeat after 26 layers, but the
        // ids do not.
        SetParents(layer, {i == 0 ? 1u : 10 + i - 1});
        last = &layer;
    }
    deep.Link();
    Service service;
    CZovODXDiagComm::ProtocolList found;
    EXPECT_EQ(CommAccess::FindProtocol(service, found, last), ODX_E_DIAG_LAYER_ANALYSIS);

    // Stacked diamonds: every level doubles the paths to the protocol.
    LayerGraph wide;
    wide.Add<CZovODXProtocol>(u"UDS", 1);
    uint32_t below = 1;
    uint32_t next = 10;
    CZovODXDiagLayer* top = nullptr;
    // Each level adds L and R above the previous join, and a new J above both. The first level
    // uses ids 10, 11 and 12, and both sides of the second level then have parent 12. Forty levels
    // need only 120 groups but give 2^40 paths, so a walk without a bound would not finish in
    // practice.
    for (int level = 0; level < 40; ++level) {
        auto& left = wide.Add<CZovODXFunctionalGroup>(u"L", next++);
        auto& right = wide.Add<CZovODXFunctionalGroup>(u"R", next++);
        SetParents(left, {below});
        SetParents(right, {below});
        auto& join = wide.Add<CZovODXFunctionalGroup>(u"J", next++);
        SetParents(join, {left.getNumericId(), right.getNumericId()});
        below = join.getNumericId();
        top = &join;
    }
    wide.Link();
    CZovODXDiagComm::ProtocolList many;
    EXPECT_EQ(CommAccess::FindProtocol(service, many, top), ODX_E_DIAG_LAYER_ANALYSIS);

    // A handful of diamonds is an ordinary database.
    LayerGraph few;
    few.Add<CZovODXProtocol>(u"UDS", 1);
    // The new graph has its own element table, so the ids can start again from the same values.
    below = 1;
    next = 10;
    for (int level = 0; level < 3; ++level) {
        auto& left = few.Add<CZovODXFunctionalGroup>(u"L", next++);
        auto& right = few.Add<CZovODXFunctionalGroup>(u"R", next++);
        SetParents(left, {below});
        SetParents(right, {below});
        auto& join = few.Add<CZovODXFunctionalGroup>(u"J", next++);
        SetParents(join, {left.getNumericId(), right.getNumericId()});
        below = join.getNumericId();
        top = &join;
    }
    few.Link();
    CZovODXDiagComm::ProtocolList eight;
    EXPECT_EQ(CommAccess::FindProtocol(service, eight, top), 0u);
    // Three levels give 2 * 2 * 2 = 8 paths, and the protocol is listed once for each. The limits
    // must leave such a graph alone.
    EXPECT_EQ(eight.GetCount(), 8);
    // The two refusals above left their details in the static error info, which would otherwise
    // outlast this test.
    CZovODXReaderErrorInfo::ClearErrorInfo();
}

}  // namespace

namespace {

using ZovODXTesting::Named;

// The using declarations here and in the next struct make the inherited setters callable from the
// test.
struct ProtocolSpec : Named<CZovODXComparamSpec> {
    using CZovODXComparamSpec::setComparams;
};
struct ProtocolComparam : Named<CZovODXComparam> {
    using CZovODXComparam::setPhysicalDefaultValue;
};

// The comparam build asks the protocol search for the one protocol; its refusal of a cyclic
// chain reaches the caller as the reader's error, and a found protocol's spec is used.
TEST(FindProtocol, TheComparamBuildPassesTheSearchResultOn) {
    // Declared first so that it outlives the manager, the layers and the service, which come to
    // refer to this stack object.
    ProtocolSpec spec;
    spec.Identify(u"SPEC", u"ID_SPEC", 90);
    auto* comparam = new ProtocolComparam();
    comparam->Identify(u"P2", u"CP_P2", 91);
    comparam->setPhysicalDefaultValue(u"50");
    CZovODXComparamSpec::ComparamList comparams;
    comparams.AddTail(CPtrOwn<CZovODXComparam>(comparam));
    spec.setComparams(comparams);
    CZovHandlerIdRef handler;
    CZovODXComparamManager manager;
    // The spec is registered under this handler, and the same handler is passed to
    // BuildComparamCollection below.
    manager.AddComparamSpec(&spec, handler);

    LayerGraph graph;
    auto& protocol = graph.Add<ZovODXTesting::Protocol>(u"UDS", 1);
    auto& variant = graph.Add<CZovODXEcuVariant>(u"EV", 2);
    auto& looped = graph.Add<CZovODXBaseVariant>(u"LOOP", 3);
    SetParents(variant, {1});
    SetParents(looped, {3});
    graph.Link();
    CZovODXElementTable specs(11);
    spec.ResolveNumericId(specs);
    protocol.setComparamSpecRef(90);
    uint32_t failure = 0;
    // Link resolves only the parent refs. The protocol's own spec ref, id 90, needs this separate
    // call, and the spec must already be in the table by then.
    protocol.PostProcess(specs, failure);

    Service service;
    service.setID(u"ID_S");
    // The failing build runs first on purpose: it must leave the service without a collection or a
    // spec, and the same service must still build correctly afterwards.
    EXPECT_EQ(service.BuildComparamCollection(&looped, handler, &manager), ODX_E_DIAG_LAYER_ANALYSIS);
    EXPECT_FALSE(service.GetComparamCollection());
    EXPECT_FALSE(service.GetComparamSpec());

    ASSERT_EQ(service.BuildComparamCollection(&variant, handler, &manager), 0u);
    EXPECT_EQ(service.GetComparamSpec().Get(), static_cast<CZovODXComparamSpec*>(&spec));
    EXPECT_EQ(service.GetDiagLayer().Get(), static_cast<CZovODXDiagLayer*>(&variant));
    ASSERT_TRUE(service.GetComparamCollection());
    // The lookup goes by the comparam's ID, "CP_P2", and not by its short name "P2".
    ASSERT_TRUE(service.GetComParamByID(u"CP_P2"));

    // The collection travels with the service and survives Finalize.
    CZovODXStringTableBin strings;
    const std::vector<uint8_t> bytes = WriteTagged(strings, service);
    Chapter in(strings, bytes);
    CPtrOwn<CZovODXService> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_TRUE(back->GetComparamCollection());
    service.Finalize();
    EXPECT_TRUE(service.GetComparamCollection());
    CZovODXReaderErrorInfo::ClearErrorInfo();
}

}  // namespace
