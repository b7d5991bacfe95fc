// Diag comms of a layer whose comparams come out equal share one comparam map and collection: a
// layer whose comparam refs change, an inherited copy in another layer, and a change made to one
// diag comm's map must never show through another diag comm.

#include "ComparamTestSupport.h"

#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ComparamTest;

const std::u16string kSharingStMin = u"ISO.COMPARAM.STMin.ID";
const std::u16string kSharingP2 = u"ISO.P2";

// Protocol P (spec: STMin 10, P2 25), base variant B under P, ECU variant E under B.
struct SharingProject : ::testing::Test {
    void SetUp() override {
        spec = project.Spec(u"CPS", {{kSharingStMin, u"10"}, {kSharingP2, u"25"}});
        project.Register(spec);
        protocol = project.MakeProtocol(u"P", spec);
        base = project.MakeLayer<CZovODXBaseVariant>(u"B");
        ecu = project.MakeLayer<CZovODXEcuVariant>(u"E");
        project.SetParents(*base, {protocol.Get()});
        project.SetParents(*ecu, {base.Get()});
    }
    void InheritAll() {
        ASSERT_EQ(project.Inherit(*protocol), 0u);
        ASSERT_EQ(project.Inherit(*base), 0u);
        ASSERT_EQ(project.Inherit(*ecu), 0u);
    }
    static std::u16string ValueOf(CZovODXService& service, const std::u16string& id) {
        CZovODXComparam* c = service.GetComParamByID(id).Get();
        if (!c) return u"<none>";
        return c->GetValue() ? c->GetValue()->GetValue() : u"<empty>";
    }
    // The default of the collection's parameter for `id`, the way the engine reads it.
    static std::u16string ListedDefault(CZovODXService& service, const std::u16string& id) {
        const auto collection = service.GetComparamCollection();
        if (!collection) return u"<no collection>";
        for (uint32_t i = 0; i < collection->GetParamCount(); ++i) {
            auto* param = dynamic_cast<CZovODXComparamToValue*>(collection->GetParamByIndex(i).Get());
            if (param && param->GetComparam() && param->GetComparam()->GetID() == id) return param->GetPhysicalDefaultValue();
        }
        return u"<not listed>";
    }

    Project project;
    CPtrOwn<CZovODXComparamSpec> spec;
    CPtrOwn<CZovODXProtocol> protocol;
    CPtrOwn<CZovODXBaseVariant> base;
    CPtrOwn<CZovODXEcuVariant> ecu;
};

TEST_F(SharingProject, ServicesFollowTheirLayersChangedRefsAndOwnRefsStay) {
    Project::SetRefs(*base, {project.Ref(kSharingStMin, u"20")});
    auto first = project.MakeService(u"First", u"S_FIRST");
    auto second = project.MakeService(u"Second", u"S_SECOND");
    auto own = project.MakeService(u"Own", u"S_OWN");
    Project::SetRefs(*own, {project.Ref(kSharingP2, u"99")});
    Project::SetServices(*base, {first, own, second});
    InheritAll();
    for (CZovODXService* service : {first.Get(), second.Get(), own.Get()}) {
        SCOPED_TRACE(Zov::Platform::Utf16ToUtf8(service->GetID()));
        EXPECT_EQ(ValueOf(*service, kSharingStMin), u"20");
        EXPECT_EQ(ListedDefault(*service, kSharingStMin), u"20");
    }
    EXPECT_EQ(ValueOf(*first, kSharingP2), u"25");
    EXPECT_EQ(ValueOf(*own, kSharingP2), u"99");

    // The layer's refs change and the layer is built again: every service follows.
    Project::SetRefs(*base, {project.Ref(kSharingStMin, u"30"), project.Ref(kSharingP2, u"40")});
    ASSERT_EQ(project.Inherit(*base), 0u);
    for (CZovODXService* service : {first.Get(), second.Get()}) {
        SCOPED_TRACE(Zov::Platform::Utf16ToUtf8(service->GetID()));
        EXPECT_EQ(ValueOf(*service, kSharingStMin), u"30");
        EXPECT_EQ(ListedDefault(*service, kSharingStMin), u"30");
        EXPECT_EQ(ValueOf(*service, kSharingP2), u"40");
        EXPECT_EQ(ListedDefault(*service, kSharingP2), u"40");
        EXPECT_EQ(service->GetMapComParam().GetCount(), 2);
    }
    EXPECT_EQ(ValueOf(*own, kSharingStMin), u"30");
    EXPECT_EQ(ValueOf(*own, kSharingP2), u"99");
    EXPECT_EQ(ListedDefault(*own, kSharingP2), u"99");

    // Building one service alone with a ref of its own leaves the others as they were.
    Project::SetRefs(*second, {project.Ref(kSharingStMin, u"77")});
    ASSERT_EQ(second->BuildComparamCollection(CPtrUse<CZovODXDiagLayer>(base.Get()), project.handler, &project.Manager()),
              0u);
    EXPECT_EQ(ValueOf(*second, kSharingStMin), u"77");
    EXPECT_EQ(ListedDefault(*second, kSharingStMin), u"77");
    EXPECT_EQ(ValueOf(*first, kSharingStMin), u"30");
    EXPECT_EQ(ListedDefault(*first, kSharingStMin), u"30");
}

TEST_F(SharingProject, AChangeToOneServicesMapStaysWithIt) {
    auto first = project.MakeService(u"First", u"S_FIRST");
    auto second = project.MakeService(u"Second", u"S_SECOND");
    Project::SetServices(*base, {first, second});
    InheritAll();
    const auto keysOf = [](const CZovODXDiagComm::ComparamMap& map) {
        std::vector<std::u16string> keys;
        for (const auto& node : map) keys.push_back(node.key.Get());
        return keys;
    };
    const std::vector<std::u16string> keys = keysOf(first->ComparamMapView());
    ASSERT_EQ(keys.size(), 2u);
    // The map to change keeps the entries and their order.
    EXPECT_EQ(keysOf(first->GetMapComParam()), keys);

    first->GetMapComParam().RemoveKey(kSharingP2);
    EXPECT_EQ(ValueOf(*first, kSharingP2), u"<none>");
    EXPECT_EQ(ValueOf(*second, kSharingP2), u"25");
    EXPECT_EQ(keysOf(second->ComparamMapView()), keys);
}

TEST_F(SharingProject, InheritedCopiesTakeTheirOwnLayersComparams) {
    Project::SetRefs(*base, {project.Ref(kSharingStMin, u"20")});
    Project::SetRefs(*ecu, {project.Ref(kSharingStMin, u"25")});
    auto first = project.MakeService(u"First", u"S_FIRST");
    auto second = project.MakeService(u"Second", u"S_SECOND");
    Project::SetServices(*base, {first, second});
    InheritAll();
    ASSERT_EQ(ecu->GetServiceCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        CZovODXService* copy = ecu->GetServiceByIndex(i).Get();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ValueOf(*copy, kSharingStMin), u"25");
        EXPECT_EQ(ListedDefault(*copy, kSharingStMin), u"25");
    }
    EXPECT_EQ(ValueOf(*first, kSharingStMin), u"20");
    EXPECT_EQ(ListedDefault(*second, kSharingStMin), u"20");

    // The variant's refs change: its copies follow, the base variant's services stay.
    Project::SetRefs(*ecu, {project.Ref(kSharingStMin, u"35")});
    ASSERT_EQ(project.Inherit(*ecu), 0u);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(ListedDefault(*ecu->GetServiceByIndex(i), kSharingStMin), u"35");
    EXPECT_EQ(ValueOf(*first, kSharingStMin), u"20");
    EXPECT_EQ(ListedDefault(*second, kSharingStMin), u"20");
}

}  // namespace
