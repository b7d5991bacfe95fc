// The effective comparams of a service: precedence of the diag comm's refs over the layer's over
// the spec's defaults, the sharing of comparam objects through the manager, the list without baud
// rate and timeout comparams, and the failures of the build.

#include "ComparamTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace ComparamTest;

// The baud rate and timeout IDs hold ".BAUDRATE." and ".TIMEOUT." between dots, which keeps them
// out of a service's comparam list; the STMin ID holds neither mark and is listed.
const std::u16string kBaud = u"ISO.COMPARAM.BAUDRATE.ID";
const std::u16string kStMin = u"ISO.COMPARAM.STMin.ID";
const std::u16string kTimeout = u"ISO.COMPARAM.TIMEOUT.ID";

// Protocol P with spec S (baud rate 500000, STMin 10, timeout 50, a "P2" without default) and
// registered specs; services are built against P.
struct ProtocolProject : ::testing::Test {
    void SetUp() override {
        // The order of the entries matters to the tests that index the collection: with baud rate
        // and timeout left out, STMin becomes parameter 0 and P2 parameter 1.
        spec = project.Spec(u"CPS", {{kBaud, u"500000"}, {kStMin, u"10", u"Separation time"}, {kTimeout, u"50"},
                                     {u"ISO.P2", std::nullopt}});
        // The identity checks against SpecComparam count on this registration: the first comparam
        // registered for an ID and default value is the object the manager hands out for that
        // pair.
        project.Register(spec);
        protocol = project.MakeProtocol(u"P", spec);
    }
    CZovODXComparam* SpecComparam(const std::u16string& id) { return project.Comparam(spec, id); }
    std::u16string ValueOf(CZovODXService& service, const std::u16string& id) {
        CZovODXComparam* c = service.GetComParamByID(id).Get();
        if (!c) return u"<none>";
        return c->GetValue() ? c->GetValue()->GetValue() : u"<empty>";
    }

    // Declared first and so destroyed last: the spec and protocol handles below are released while
    // the project still exists.
    Project project;
    CPtrOwn<CZovODXComparamSpec> spec;
    CPtrOwn<CZovODXProtocol> protocol;
};

TEST_F(ProtocolProject, BaudRateAndTimeoutStayOutOfTheListButNotOutOfTheMap) {
    auto service = project.MakeService(u"Read", u"S_READ");
    Project::SetServices(*protocol, {service});
    // Inheriting the layer also builds the comparams of its services, so no test that goes through
    // Inherit has to call BuildComparamCollection for the first build.
    ASSERT_EQ(project.Inherit(*protocol), 0u);

    EXPECT_EQ(service->GetComparamSpec().Get(), spec.Get());
    EXPECT_EQ(service->GetDiagLayer().Get(), protocol.Get());
    // All four spec entries are in the map, P2 included although it has no value; the collection
    // below holds just two of them.
    EXPECT_EQ(service->GetMapComParam().GetCount(), 4);
    EXPECT_EQ(ValueOf(*service, kBaud), u"500000");
    EXPECT_EQ(ValueOf(*service, kTimeout), u"50");
    auto collection = service->GetComparamCollection();
    ASSERT_TRUE(collection);
    ASSERT_EQ(collection->GetParamCount(), 2u);
    auto* stMin = dynamic_cast<CZovODXComparamToValue*>(collection->GetParamByIndex(0).Get());
    ASSERT_NE(stMin, nullptr);
    EXPECT_EQ(stMin->GetComparam().Get(), SpecComparam(kStMin));
    EXPECT_EQ(stMin->GetPhysicalDefaultValue(), u"10");
    // Index 2 is one past the end and gives an empty handle, not a failure.
    EXPECT_FALSE(collection->GetParamByIndex(2));

    // A comparam without default and without ref: the spec's own object with no value, and its
    // parameter's default is the empty text.
    EXPECT_EQ(service->GetComParamByID(u"ISO.P2").Get(), SpecComparam(u"ISO.P2"));
    auto* p2 = dynamic_cast<CZovODXComparamToValue*>(collection->GetParamByIndex(1).Get());
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->GetPhysicalDefaultValue(), u"");
}

TEST(ComparamCollection, OnlyTheDottedCapitalMarksLeaveTheList) {
    struct Case {
        const char16_t* id;
        bool listed;
    };
    // A mark counts only in capitals and with a dot on both sides: "X.TIMEOUT." leaves the list,
    // while "ISO.BAUDRATE" lacks the closing dot, "TIMEOUT.X" the opening one and "ISO.Timeout.P2"
    // the capitals, so these stay. An empty ID is listed too.
    for (const Case& c : {Case{u"ISO.COMPARAM.BAUDRATE.ID", false}, Case{u"X.TIMEOUT.", false},
                          Case{u".BAUDRATE.", false}, Case{u"ISO.COMPARAM.baudrate.ID", true},
                          Case{u"ISO.COMPARAM_BAUDRATE_ID", true}, Case{u"ISO.BAUDRATE", true},
                          Case{u"TIMEOUT.X", true}, Case{u"ISO.Timeout.P2", true}, Case{u"", true}}) {
        // The message narrows the ID character by character, which is enough because the IDs in
        // the table are plain ASCII.
        EXPECT_EQ(CZovODXComparamCollection::IsListed(c.id), c.listed) << std::string(c.id, c.id + std::u16string(c.id).size());
    }
}

TEST_F(ProtocolProject, ServicesWithoutRefsShareTheSpecsObjects) {
    auto a = project.MakeService(u"A", u"S_A");
    auto b = project.MakeService(u"B", u"S_B");
    Project::SetServices(*protocol, {a, b});
    ASSERT_EQ(project.Inherit(*protocol), 0u);
    for (const std::u16string& id : {kBaud, kStMin, kTimeout}) {
        EXPECT_EQ(a->GetComParamByID(id).Get(), SpecComparam(id));
        EXPECT_EQ(b->GetComParamByID(id).Get(), SpecComparam(id));
    }
    ASSERT_EQ(a->GetComparamCollection()->GetParamCount(), 2u);
    // Sharing reaches past the comparams to the parameter objects made for them: both services
    // list the same object at each index.
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(a->GetComparamCollection()->GetParamByIndex(i).Get(), b->GetComparamCollection()->GetParamByIndex(i).Get());
    // Nothing overrode a default: the manager made no copies.
    EXPECT_EQ(project.Manager().GetComparamCopyCount(), 0u);
}

TEST_F(ProtocolProject, OverridingValuesAreSharedCopiesAndDefaultsStay) {
    // Base variant B (parent P) and functional group F (parent P) both set STMin to 20; B also sets the
    // baud rate to the default and P2 to an empty text.
    auto b = project.MakeLayer<CZovODXBaseVariant>(u"B");
    auto f = project.MakeLayer<CZovODXFunctionalGroup>(u"F");
    project.SetParents(*b, {protocol.Get()});
    project.SetParents(*f, {protocol.Get()});
    // Three refs, three outcomes: STMin 20 differs from the default 10 and needs a copy, baud rate
    // 500000 equals its default and needs none, and the empty timeout differs from 50 and needs a
    // copy as well.
    Project::SetRefs(*b, {project.Ref(kStMin, u"20"), project.Ref(kBaud, u"500000"), project.Ref(kTimeout, u"")});
    Project::SetRefs(*f, {project.Ref(kStMin, u"20")});
    auto sb = project.MakeService(u"X", u"S_B");
    auto sf = project.MakeService(u"Y", u"S_F");
    Project::SetServices(*b, {sb});
    Project::SetServices(*f, {sf});
    ASSERT_EQ(project.Inherit(*protocol), 0u);
    ASSERT_EQ(project.Inherit(*b), 0u);
    ASSERT_EQ(project.Inherit(*f), 0u);

    CZovODXComparam* copy = sb->GetComParamByID(kStMin).Get();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, SpecComparam(kStMin));
    // B and F are unrelated apart from their parent, yet the same ID and value lead both services
    // to one object.
    EXPECT_EQ(sf->GetComParamByID(kStMin).Get(), copy);
    EXPECT_EQ(copy->GetValue()->GetValue(), u"20");
    EXPECT_EQ(copy->GetID(), kStMin);
    EXPECT_EQ(copy->GetLongName(), u"Separation time");
    // The copy has a value object of its own, so giving it 20 leaves the spec's 10 untouched for
    // services without the ref.
    EXPECT_EQ(SpecComparam(kStMin)->GetValue()->GetValue(), u"10");
    // The value equal to the default gives the spec's own comparam.
    EXPECT_EQ(sb->GetComParamByID(kBaud).Get(), SpecComparam(kBaud));
    // An empty value overrides a non-empty default.
    EXPECT_EQ(ValueOf(*sb, kTimeout), u"");
    EXPECT_EQ(ValueOf(*sf, kTimeout), u"50");
    // One copy for STMin 20, used by both layers, and one for the empty timeout.
    EXPECT_EQ(project.Manager().GetComparamCopyCount(), 2u);
    // The parameter follows the copy.
    auto* param = dynamic_cast<CZovODXComparamToValue*>(sb->GetComparamCollection()->GetParamByIndex(0).Get());
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->GetComparam().Get(), copy);
    EXPECT_EQ(param->GetPhysicalDefaultValue(), u"20");
    EXPECT_EQ(param, sf->GetComparamCollection()->GetParamByIndex(0).Get());
}

// Precedence is settled for each comparam, not for a whole ref list. For Own, STMin has 40 from
// itself, 30 from the layer and 10 from the spec, so 40 wins; its baud rate has no ref of its own
// and takes the layer's 250000 over the default 500000.
TEST_F(ProtocolProject, TheDiagCommsRefWinsOverTheLayers) {
    Project::SetRefs(*protocol, {project.Ref(kStMin, u"30"), project.Ref(kBaud, u"250000")});
    auto own = project.MakeService(u"Own", u"S_OWN");
    Project::SetRefs(*own, {project.Ref(kStMin, u"40")});
    auto plain = project.MakeService(u"Plain", u"S_PLAIN");
    Project::SetServices(*protocol, {own, plain});
    ASSERT_EQ(project.Inherit(*protocol), 0u);
    EXPECT_EQ(ValueOf(*own, kStMin), u"40");
    EXPECT_EQ(ValueOf(*own, kBaud), u"250000");
    EXPECT_EQ(ValueOf(*plain, kStMin), u"30");
}

TEST_F(ProtocolProject, BuildingAgainReplacesTheCollectionAndKeepsOneMapEntryPerId) {
    auto service = project.MakeService(u"Read", u"S_READ");
    Project::SetServices(*protocol, {service});
    ASSERT_EQ(project.Inherit(*protocol), 0u);
    const CZovODXComparamCollection* first = service->GetComparamCollection().Get();
    Project::SetRefs(*service, {project.Ref(kStMin, u"77")});
    ASSERT_EQ(service->BuildComparamCollection(CPtrUse<CZovODXDiagLayer>(protocol.Get()), project.handler,
                                               &project.Manager()),
              0u);
    EXPECT_NE(service->GetComparamCollection().Get(), first);
    // The second build replaces the value under STMin's existing key, 10 becoming 77, so the count
    // stays at 4 instead of growing to 5.
    EXPECT_EQ(service->GetMapComParam().GetCount(), 4);
    EXPECT_EQ(ValueOf(*service, kStMin), u"77");
}

// Builds are called directly here so that each return code can be checked. The first three fail on
// the same service and must leave it without a spec, since a later step needs it still unbound.
TEST(ComparamBuild, ProtocolsFoundDecideTheSpec) {
    Project project;
    auto specA = project.Spec(u"CPS_A", {{u"A.X", u"1"}});
    auto specB = project.Spec(u"CPS_B", {{u"B.X", u"2"}});
    project.Register(specA);
    project.Register(specB);
    auto pa = project.MakeProtocol(u"PA", specA);
    auto pb = project.MakeProtocol(u"PB", specB);
    auto noSpec = project.MakeProtocol(u"PN", {});
    auto both = project.MakeLayer<CZovODXBaseVariant>(u"BOTH");
    project.SetParents(*both, {pa.Get(), pb.Get()});
    auto none = project.MakeLayer<CZovODXBaseVariant>(u"NONE");
    auto bare = project.MakeLayer<CZovODXBaseVariant>(u"BARE");
    project.SetParents(*bare, {noSpec.Get()});

    auto service = project.MakeService(u"S", u"S_1");
    CZovODXComparamManager& manager = project.Manager();
    EXPECT_EQ(service->BuildComparamCollection(CPtrUse<CZovODXDiagLayer>(both.Get()), project.handler, &manager),
              ODX_E_MULTIPLE_PROTOCOLS);
    EXPECT_EQ(service->GetDiagLayer().Get(), both.Get());  // set before the search
    EXPECT_FALSE(service->GetComparamCollection());
    // A layer that reaches no protocol gets the same code as one that reaches two.
    EXPECT_EQ(service->BuildComparamCollection(CPtrUse<CZovODXDiagLayer>(none.Get()), project.handler, &manager),
              ODX_E_MULTIPLE_PROTOCOLS);
    // Here exactly one protocol is found, but it carries no spec, which gives the other code.
    EXPECT_EQ(service->BuildComparamCollection(CPtrUse<CZovODXDiagLayer>(bare.Get()), project.handler, &manager),
              ODX_E_COMPARAM_ANALYSIS);
    EXPECT_FALSE(service->GetComparamSpec());
    EXPECT_EQ(service->GetMapComParam().GetCount(), 0);

    // One protocol reached along two parent chains is one protocol.
    auto viaA = project.MakeLayer<CZovODXFunctionalGroup>(u"VIA_A");
    project.SetParents(*viaA, {pa.Get()});
    auto diamond = project.MakeLayer<CZovODXBaseVariant>(u"DIAMOND");
    // PA is reached directly and again through VIA_A.
    project.SetParents(*diamond, {pa.Get(), viaA.Get()});
    // A second service is used so that the first one still has no spec for the checks that follow.
    auto other = project.MakeService(u"S2", u"S_2");
    ASSERT_EQ(other->BuildComparamCollection(CPtrUse<CZovODXDiagLayer>(diamond.Get()), project.handler, &manager), 0u);
    EXPECT_EQ(other->GetComparamSpec().Get(), specA.Get());

    // With a spec already set the protocols are not looked at.
    ASSERT_EQ(service->BuildComparamCollection(CPtrUse<CZovODXDiagLayer>(pa.Get()), project.handler, &manager), 0u);
    EXPECT_EQ(service->GetComparamSpec().Get(), specA.Get());
    // The same layer was refused above with ODX_E_MULTIPLE_PROTOCOLS; it passes now because the
    // build through PA has bound the service to CPS_A.
    EXPECT_EQ(service->BuildComparamCollection(CPtrUse<CZovODXDiagLayer>(both.Get()), project.handler, &manager), 0u);
    EXPECT_EQ(service->GetComparamSpec().Get(), specA.Get());
    // Just A.X is listed; B.X from the other protocol's spec does not come in.
    EXPECT_EQ(service->GetComparamCollection()->GetParamCount(), 1u);
}

TEST_F(ProtocolProject, ARefWithoutComparamIsRefusedBeforeAnythingChanges) {
    auto service = project.MakeService(u"Read", u"S_READ");
    // An empty ID names no comparam. The protocol and its spec are in order, so this ref is the
    // one cause of the failure.
    Project::SetRefs(*service, {project.Ref(u"", u"1")});
    EXPECT_EQ(service->BuildComparamCollection(CPtrUse<CZovODXDiagLayer>(protocol.Get()), project.handler,
                                               &project.Manager()),
              ODX_E_COMPARAM_ANALYSIS);
    // Unlike a failed protocol search, which leaves the layer set, this refusal comes before the
    // layer is stored.
    EXPECT_FALSE(service->GetDiagLayer());
    EXPECT_FALSE(service->GetComparamSpec());
    EXPECT_FALSE(service->GetComparamCollection());
    // So is a build without a manager.
    Project::SetRefs(*service, {});
    // The refs were cleared first, so the null manager alone accounts for the error.
    EXPECT_EQ(service->BuildComparamCollection(CPtrUse<CZovODXDiagLayer>(protocol.Get()), project.handler, nullptr),
              ODX_E_COMPARAM_ANALYSIS);
    EXPECT_FALSE(service->GetComparamCollection());
}

}  // namespace
