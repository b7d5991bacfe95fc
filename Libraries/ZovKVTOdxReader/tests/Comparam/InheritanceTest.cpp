// The inheritance step of a layer: local copies of referenced and inherited services, the tables
// that gain the parents' entries, the container's service index, and the refused inputs.

#include "ComparamTestSupport.h"

#include "ZovKVTOdxReader/ZovODXGlobalNegResponse.h"

#include <gtest/gtest.h>

namespace {

using namespace ComparamTest;

// The DOP gets a number but is not entered in the element table, because the tests find it through
// the layers' short name tables.
CPtrOwn<CZovODXDopBase> InheritanceDop(Project& project, const std::u16string& shortName, const std::u16string& id) {
    auto* dop = new CZovODXDataObjectProp();
    Access::Identify(*dop, shortName, id, project.Number(id));
    return CPtrOwn<CZovODXDopBase>(dop);
}

void InheritanceSetDops(CZovODXDiagLayer& layer, std::initializer_list<CPtrOwn<CZovODXDopBase>> dops) {
    IZovODXDopContainer::DopList list;
    for (const auto& d : dops) list.AddTail(d);
    static_cast<IZovODXDopContainer&>(layer).setDops(list);
}

// The ID is derived from the short name, so group "G" has the ID "UG_G" in each spec made here.
// Tests that must tell two such groups apart have to compare pointers.
CPtrOwn<CZovODXUnitSpec> MakeUnitSpec(Project& project, std::initializer_list<const char16_t*> groups) {
    UnitSpec::OwnedList<CZovODXUnitGroup> list;
    for (const char16_t* g : groups) {
        auto* group = new UnitGroup();
        group->Identify(g, std::u16string(u"UG_") + g, project.Number(std::u16string(u"UG_") + g));
        list.AddTail(CPtrOwn<CZovODXUnitGroup>(group));
    }
    auto* spec = new UnitSpec();
    spec->setUnitGroups(list);
    return CPtrOwn<CZovODXUnitSpec>(spec);
}

// Protocol P (one comparam "ISO.X" default "1") <- base variant B <- ECU variant E.
struct Hierarchy : ::testing::Test {
    // The ECU variant is left without parents, because each test chooses its own. The spec comes
    // before the protocol, which looks it up by number when it is made.
    void SetUp() override {
        spec = project.Spec(u"CPS", {{u"ISO.X", u"1"}, {u"ISO.Y", u"2"}});
        project.Register(spec);
        protocol = project.MakeProtocol(u"P", spec);
        base = project.MakeLayer<CZovODXBaseVariant>(u"B");
        ecu = project.MakeLayer<CZovODXEcuVariant>(u"E");
        project.SetParents(*base, {protocol.Get()});
    }
    // Runs the step for the layers in the loader's kind order.
    void InheritAll() {
        // The base variant has to gain the protocol's entries before the ECU variant takes them
        // from it. A failed ASSERT here leaves just this helper, and the calling test goes on.
        ASSERT_EQ(project.Inherit(*protocol), 0u);
        ASSERT_EQ(project.Inherit(*base), 0u);
        ASSERT_EQ(project.Inherit(*ecu), 0u);
    }

    Project project;
    CPtrOwn<CZovODXComparamSpec> spec;
    CPtrOwn<CZovODXProtocol> protocol;
    CPtrOwn<CZovODXBaseVariant> base;
    CPtrOwn<CZovODXEcuVariant> ecu;
};

TEST_F(Hierarchy, AnInheritedServiceBecomesALocalCopy) {
    auto s = project.MakeService(u"N", u"S_N");
    Project::SetServices(*base, {s});
    project.SetParents(*ecu, {base.Get()});
    InheritAll();

    ASSERT_EQ(ecu->GetServiceCount(), 1u);
    CZovODXService* copy = ecu->GetServiceByIndex(0).Get();
    EXPECT_NE(copy, s.Get());
    // The copy's ID puts the layer's ID in front, "E" and "S_N" giving "E_S_N", so that copies in
    // several layers stay distinct in the container. GetServiceId still gives the original ID.
    EXPECT_EQ(copy->GetID(), u"E_S_N");
    EXPECT_EQ(copy->GetServiceId(), u"S_N");
    EXPECT_EQ(copy->GetShortName(), u"N");
    EXPECT_EQ(copy->GetDiagLayer().Get(), ecu.Get());
    EXPECT_EQ(ecu->GetServiceBySN(u"N").Get(), copy);
    // The parent keeps the original: the step changes neither its table entry nor its service.
    EXPECT_EQ(base->GetServiceBySN(u"N").Get(), s.Get());
    EXPECT_FALSE(ecu->GetServiceBySN(u"n"));
    // Both are in the container and the copy is in the loader's list, for finalising.
    EXPECT_EQ(project.container.GetServiceById(u"E_S_N").Get(), copy);
    EXPECT_EQ(project.container.GetServiceById(u"S_N").Get(), s.Get());
    ASSERT_EQ(project.created.GetCount(), 1);
    EXPECT_EQ(project.created.GetTail().Get(), static_cast<CZovODXBase*>(copy));
    // The copy's comparams were built against its own layer.
    ASSERT_TRUE(copy->GetComparamCollection());
    // The spec is found along the parent refs, from E over B to protocol P, which alone names it.
    EXPECT_EQ(copy->GetComparamSpec().Get(), spec.Get());
    // The ECU variant is listed by its base variant.
    ASSERT_EQ(base->GetECUVariantCount(), 1u);
    EXPECT_EQ(base->GetECUVariantByIndex(0).Get(), ecu.Get());
}

TEST_F(Hierarchy, NotInheritedAndOwnServicesAreNotCopied) {
    auto n = project.MakeService(u"N", u"S_N");
    auto m = project.MakeService(u"M", u"S_M");
    Project::SetServices(*base, {n, m});
    // N is kept out by the parent ref's list. M is kept out because E has a service of that short
    // name, even though the IDs "S_M" and "E_OWN_M" differ.
    project.SetParents(*ecu, {base.Get()}, {u"N"});
    auto own = project.MakeService(u"M", u"E_OWN_M");
    Project::SetServices(*ecu, {own});
    InheritAll();
    EXPECT_EQ(ecu->GetServiceCount(), 1u);
    EXPECT_FALSE(ecu->GetServiceBySN(u"N"));
    EXPECT_EQ(ecu->GetServiceBySN(u"M").Get(), own.Get());
    const CPtrUse<CZovODXParentRef> parentRef = ecu->GetParentRefIdByIndex(0);
    EXPECT_FALSE(Access::ServiceAvailable(*ecu, CPtrUse<CZovODXService>(n.Get()), parentRef));
    // ServiceAvailable looks at the parent ref's list alone: M counts as available although E's
    // own M hides it. Without a parent ref or without a service the answer is true as well.
    EXPECT_TRUE(Access::ServiceAvailable(*ecu, CPtrUse<CZovODXService>(m.Get()), parentRef));
    EXPECT_TRUE(Access::ServiceAvailable(*ecu, CPtrUse<CZovODXService>(n.Get()), {}));
    EXPECT_TRUE(Access::ServiceAvailable(*ecu, {}, parentRef));
}

TEST_F(Hierarchy, ReferencedServicesBecomeCopiesAndTheRefsAreEmptied) {
    auto target = project.MakeService(u"R", u"S_R");
    Project::SetServices(*protocol, {target});
    auto own = project.MakeService(u"R", u"B_OWN_R");
    Project::SetServices(*base, {own});
    CZovODXDiagLayer::IdList ids;
    ids.AddTail(target->getNumericId());
    Access::SetServiceRefs(*base, ids);
    uint32_t failure = 0;
    // The ids turn into service references here; the step then makes its copies from those.
    base->PostProcess(project.table, failure);
    ASSERT_EQ(base->GetServiceRefCount(), 1u);
    InheritAll();
    EXPECT_EQ(base->GetServiceRefCount(), 0u);
    // Own service, then the copy of the referenced one; the table holds the copy. The protocol's
    // service of the same name is not inherited a second time.
    ASSERT_EQ(base->GetServiceCount(), 2u);
    EXPECT_EQ(base->GetServiceByIndex(0).Get(), own.Get());
    EXPECT_EQ(base->GetServiceByIndex(1)->GetID(), u"B_S_R");
    // A referenced service takes the short name even from the layer's own service, whereas an
    // inherited one gives way to it. Both stay in the list, so the own one can still be reached by
    // index.
    EXPECT_EQ(base->GetServiceBySN(u"R").Get(), base->GetServiceByIndex(1).Get());
}

TEST_F(Hierarchy, TwoParentsOfferingOneNameGiveTwoCopies) {
    auto other = project.MakeLayer<CZovODXBaseVariant>(u"B2");
    project.SetParents(*other, {protocol.Get()});
    Project::SetServices(*base, {project.MakeService(u"N", u"S_B")});
    Project::SetServices(*other, {project.MakeService(u"N", u"S_B2")});
    project.SetParents(*ecu, {base.Get(), other.Get()});
    // InheritAll knows nothing of the second base variant, which must be run before the ECU
    // variant, so the calls are written out.
    ASSERT_EQ(project.Inherit(*protocol), 0u);
    ASSERT_EQ(project.Inherit(*base), 0u);
    ASSERT_EQ(project.Inherit(*other), 0u);
    ASSERT_EQ(project.Inherit(*ecu), 0u);
    // A copy taken from the first parent does not block the same name from the second. Names block
    // when they were in the table before the parents are gone through, as with own and referenced
    // services.
    ASSERT_EQ(ecu->GetServiceCount(), 2u);
    EXPECT_EQ(ecu->GetServiceByIndex(0)->GetID(), u"E_S_B");
    EXPECT_EQ(ecu->GetServiceByIndex(1)->GetID(), u"E_S_B2");
    // The copies are listed in the order of the parent refs, and the later one holds the short
    // name.
    EXPECT_EQ(ecu->GetServiceBySN(u"N")->GetID(), u"E_S_B2");
    EXPECT_TRUE(project.container.GetServiceById(u"E_S_B"));
    EXPECT_TRUE(project.container.GetServiceById(u"E_S_B2"));
    // Each base variant lists the ECU variant.
    EXPECT_EQ(base->GetECUVariantCount(), 1u);
    EXPECT_EQ(other->GetECUVariantCount(), 1u);
}

TEST_F(Hierarchy, OwnDopsAndUnitGroupsHideTheParentsAndTheLaterParentWins) {
    auto pDop = InheritanceDop(project, u"D", u"DOP_P");
    auto bDop = InheritanceDop(project, u"D", u"DOP_B");
    // D exists in both layers and OnlyP just in the protocol, so one step shows both hiding and
    // passing on over two levels.
    InheritanceSetDops(*protocol, {pDop, InheritanceDop(project, u"OnlyP", u"DOP_P2")});
    InheritanceSetDops(*base, {bDop});
    Access::SetUnitSpec(*protocol, MakeUnitSpec(project, {u"G", u"PG"}));
    Access::SetUnitSpec(*base, MakeUnitSpec(project, {u"G"}));
    project.SetParents(*ecu, {base.Get()});
    InheritAll();
    EXPECT_EQ(protocol->GetDopBySN(u"D").Get(), pDop.Get());
    EXPECT_EQ(base->GetDopBySN(u"D").Get(), bDop.Get());
    EXPECT_EQ(ecu->GetDopBySN(u"D").Get(), bDop.Get());
    EXPECT_EQ(ecu->GetDopBySN(u"OnlyP")->GetID(), u"DOP_P2");
    EXPECT_EQ(base->GetUnitGroupBySN(u"G")->GetID(), u"UG_G");
    // The ID check above would also hold for the protocol's group G, as both have the ID "UG_G".
    // The pointer shows that it is the base variant's own.
    EXPECT_EQ(base->GetUnitGroupBySN(u"G").Get(), base->GetUnitSpec()->GetUnitGroupByIndex(0).Get());
    EXPECT_EQ(ecu->GetUnitGroupBySN(u"PG").Get(), protocol->GetUnitSpec()->GetUnitGroupByIndex(1).Get());
    // Only the own DOPs are listed.
    EXPECT_EQ(ecu->GetDataObjectPropCount(), 0u);

    // Two parents defining D: the later parent ref's.
    auto x = project.MakeLayer<CZovODXFunctionalGroup>(u"X");
    // B is nearer to X in the hierarchy than to matter here: the protocol is named last, so its D
    // replaces the one that came from B.
    project.SetParents(*x, {base.Get(), protocol.Get()});
    ASSERT_EQ(project.Inherit(*x), 0u);
    EXPECT_EQ(x->GetDopBySN(u"D").Get(), pDop.Get());
}

TEST_F(Hierarchy, OwnComparamRefWinsOverTheParents) {
    auto parentRef = project.Ref(u"ISO.X", u"5");
    auto ownRef = project.Ref(u"ISO.X", u"6");
    // The three sources differ in value: the spec has 1 and 2 for X and Y, the base variant 5 and
    // 7, and the ECU variant 6 for X. The result 6 and 7 therefore shows where each value came
    // from.
    Project::SetRefs(*base, {parentRef, project.Ref(u"ISO.Y", u"7")});
    Project::SetRefs(*ecu, {ownRef});
    project.SetParents(*ecu, {base.Get()});
    auto service = project.MakeService(u"S", u"S_E");
    Project::SetServices(*ecu, {service});
    InheritAll();
    auto& table = Access::ComparamRefTable(*ecu);
    // The table has one entry per comparam ID, so the parent's ref for ISO.X leaves no trace
    // beside the own one.
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.Get(u"ISO.X"), ownRef.Get());
    EXPECT_EQ(service->GetComParamByID(u"ISO.X")->GetValue()->GetValue(), u"6");
    EXPECT_EQ(service->GetComParamByID(u"ISO.Y")->GetValue()->GetValue(), u"7");
}

// Finalize lets go of the layer's own comparam refs and leaves the comparam-ref table as it is:
// its entries stay usable while another owner (here the test, in a load the list of created
// objects) holds the refs.
TEST_F(Hierarchy, FinalizeDropsTheRefsAndLeavesTheTable) {
    auto parentRef = project.Ref(u"ISO.Y", u"7");
    auto ownRef = project.Ref(u"ISO.X", u"6");
    Project::SetRefs(*base, {parentRef});
    Project::SetRefs(*ecu, {ownRef});
    project.SetParents(*ecu, {base.Get()});
    InheritAll();
    auto& table = Access::ComparamRefTable(*ecu);
    ASSERT_EQ(table.GetCount(), 2);
    // Counted after the step, so that any share taken during it is included. Finalize then gives
    // back exactly one, that of the layer's own list.
    const int32_t shares = ownRef.GetRefCount();
    ecu->Finalize();
    EXPECT_EQ(ownRef.GetRefCount(), shares - 1);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.Get(u"ISO.X"), ownRef.Get());
    EXPECT_EQ(table.Get(u"ISO.Y"), parentRef.Get());
}

TEST(Inheritance, SharedDataServicesGetTableAndContainerEntriesButNoComparams) {
    Project project;
    auto shared = project.MakeLayer<CZovODXEcuSharedData>(u"ESD");
    auto service = project.MakeService(u"S", u"S_ESD");
    Project::SetServices(*shared, {service});
    // No protocol anywhere: a comparam build would fail.
    ASSERT_EQ(project.Inherit(*shared), 0u);
    // For shared data the step still fills the short name table and the container's index and just
    // leaves out the comparams.
    EXPECT_EQ(shared->GetServiceBySN(u"S").Get(), service.Get());
    EXPECT_EQ(project.container.GetServiceById(u"S_ESD").Get(), service.Get());
    EXPECT_FALSE(service->GetComparamCollection());

    // Any other kind fails with the comparam build's code, at the first service.
    auto group = project.MakeLayer<CZovODXFunctionalGroup>(u"FG");
    Project::SetServices(*group, {project.MakeService(u"A", u"S_A"), project.MakeService(u"B", u"S_B")});
    // The group has no parent and so reaches no protocol; this code also covers that case.
    EXPECT_EQ(project.Inherit(*group), ODX_E_MULTIPLE_PROTOCOLS);
    // What was done before the failure stays: A is already in the table, but the container's index
    // is filled after the comparam build, so A is missing there. B was not reached.
    EXPECT_TRUE(group->GetServiceBySN(u"A"));
    EXPECT_FALSE(group->GetServiceBySN(u"B"));
    EXPECT_FALSE(project.container.GetServiceById(u"S_A"));
}

TEST_F(Hierarchy, EmptyReferencesAreRefusedBeforeAnythingChanges) {
    Project::SetServices(*base, {project.MakeService(u"N", u"S_N")});
    ASSERT_EQ(project.Inherit(*protocol), 0u);
    ASSERT_EQ(project.Inherit(*base), 0u);

    // A parent ref whose id was 0.
    project.SetParents(*ecu, {base.Get(), nullptr});
    // Error details left by earlier work could otherwise show up in the message compared below.
    CZovODXReaderErrorInfo::ClearErrorInfo();
    EXPECT_EQ(project.Inherit(*ecu), ODX_E_DIAG_LAYER_ANALYSIS);
    // The detail text is kept for reference failures alone.
    EXPECT_EQ(CZovODXReaderErrorInfo::GetErrorMessage(ODX_E_DIAG_LAYER_ANALYSIS, u"x"),
              u"Error while analysing Diag-Layer in x!\n\r");
    EXPECT_EQ(ecu->GetServiceCount(), 0u);
    // The base variant is untouched too: E is entered in its list only once the refs have passed
    // the check.
    EXPECT_EQ(base->GetECUVariantCount(), 0u);

    // A comparam ref that names nothing.
    project.SetParents(*ecu, {base.Get()});
    Project::SetRefs(*ecu, {project.Ref(u"ISO.X", u"1"), project.Ref(u"", u"2")});
    EXPECT_EQ(project.Inherit(*ecu), ODX_E_COMPARAM_ANALYSIS);
    EXPECT_EQ(ecu->GetServiceCount(), 0u);
    // The first ref is valid but does not reach the table either, so the refs are checked as a
    // whole before the first is entered.
    EXPECT_EQ(Access::ComparamRefTable(*ecu).GetCount(), 0);
}

TEST_F(Hierarchy, AVariantIsListedOncePerParentRefToItsBaseVariant) {
    auto other = project.MakeLayer<CZovODXEcuVariant>(u"E2");
    // Entries are not checked for duplicates. The two refs of E give indexes 0 and 1, and E2, run
    // afterwards, gets index 2.
    project.SetParents(*ecu, {base.Get(), base.Get()});
    project.SetParents(*other, {base.Get()});
    InheritAll();
    ASSERT_EQ(project.Inherit(*other), 0u);
    ASSERT_EQ(base->GetECUVariantCount(), 3u);
    EXPECT_EQ(base->GetECUVariantByIndex(0).Get(), ecu.Get());
    EXPECT_EQ(base->GetECUVariantByIndex(1).Get(), ecu.Get());
    EXPECT_EQ(base->GetECUVariantByIndex(2).Get(), other.Get());
    EXPECT_FALSE(base->GetECUVariantByIndex(3));
}

TEST_F(Hierarchy, RunningTheStepAgainCopiesNoServiceButListsTheVariantAgain) {
    Project::SetServices(*base, {project.MakeService(u"N", u"S_N")});
    project.SetParents(*ecu, {base.Get()});
    InheritAll();
    const uint32_t services = ecu->GetServiceCount();
    const int32_t created = project.created.GetCount();
    ASSERT_EQ(project.Inherit(*ecu), 0u);
    // The short name N is in the table since the first run and now blocks the copy like an own
    // service. The base variant's list has no such check and gains a second entry.
    EXPECT_EQ(ecu->GetServiceCount(), services);
    EXPECT_EQ(project.created.GetCount(), created);
    ASSERT_EQ(base->GetECUVariantCount(), 2u);
    EXPECT_EQ(base->GetECUVariantByIndex(1).Get(), ecu.Get());
}

}  // namespace

namespace {

using InheritanceGlobalNegResponse = ZovODXTesting::Named<CZovODXGlobalNegResponse>;

// The response is numbered but not entered in the element table, as the layer holds it directly.
CPtrOwn<CZovODXGlobalNegResponse> MakeGlobal(Project& project, const std::u16string& id) {
    auto* response = new InheritanceGlobalNegResponse();
    response->Identify(u"SN_" + id, id, project.Number(id));
    return CPtrOwn<CZovODXGlobalNegResponse>(response);
}

void SetGlobals(CZovODXDiagLayer& layer, std::initializer_list<CPtrOwn<CZovODXGlobalNegResponse>> responses) {
    CZovODXDiagLayer::OwnedList<CZovODXGlobalNegResponse> list;
    for (const auto& r : responses) list.AddTail(r);
    ComparamTest::Access::SetGlobalNegResponses(layer, list);
}

// Reads the list by index, so the result shows order and repeats as a caller of the layer sees
// them.
std::vector<std::u16string> VisibleIds(CZovODXDiagLayer& layer) {
    std::vector<std::u16string> ids;
    for (uint32_t i = 0; i < layer.GetGlobalNegResponseCount(); ++i) ids.push_back(layer.GetGlobalNegResponseByIndex(i)->GetID());
    return ids;
}

TEST(Inheritance, GlobalNegativeResponsesAreOwnThenEachParentsAndARepeatedStepAppendsThemAgain) {
    ComparamTest::Project project;
    auto spec = project.Spec(u"CPS", {{u"ISO.X", u"1"}});
    project.Register(spec);
    auto p1 = project.MakeProtocol(u"P1", spec);
    auto p2 = project.MakeLayer<CZovODXFunctionalGroup>(u"P2");
    auto x = project.MakeLayer<CZovODXFunctionalGroup>(u"X");
    project.SetParents(*p2, {p1.Get()});
    // P1 is reached twice from X, directly and through P2, which makes its G2 turn up twice below.
    project.SetParents(*x, {p1.Get(), p2.Get()});
    SetGlobals(*p1, {MakeGlobal(project, u"G2")});
    SetGlobals(*p2, {MakeGlobal(project, u"G3")});
    SetGlobals(*x, {MakeGlobal(project, u"G1")});
    auto service = project.MakeService(u"S", u"S_X");
    ComparamTest::Project::SetServices(*x, {service});
    ASSERT_EQ(project.Inherit(*p1), 0u);
    ASSERT_EQ(project.Inherit(*p2), 0u);
    EXPECT_EQ(VisibleIds(*p2), (std::vector<std::u16string>{u"G3", u"G2"}));
    ASSERT_EQ(project.Inherit(*x), 0u);
    // First the own G1, then P1's list with G2, then P2's list with its own G3 and the inherited
    // G2. Repeats are kept.
    const std::vector<std::u16string> expected{u"G1", u"G2", u"G3", u"G2"};
    EXPECT_EQ(VisibleIds(*x), expected);
    // The service answers its layer's global negative responses after its own.
    ASSERT_EQ(service->GetNegResponseCount(), 4u);
    EXPECT_EQ(service->GetNegResponseByIndex(0)->GetID(), u"G1");

    // A second run copies no more services but appends them all once more.
    ASSERT_EQ(project.Inherit(*x), 0u);
    EXPECT_EQ(VisibleIds(*x),
              (std::vector<std::u16string>{u"G1", u"G2", u"G3", u"G2", u"G1", u"G2", u"G3", u"G2"}));
    EXPECT_FALSE(x->GetGlobalNegResponseByIndex(8));
    EXPECT_EQ(x->GetServiceCount(), 1u);
    // The service's count follows its layer's list and doubles with it, though the service itself
    // was not copied.
    EXPECT_EQ(service->GetNegResponseCount(), 8u);
}

}  // namespace
