// The diag layer container: its setters and ID maps, access by index, the units map, its stream
// form, and reading further chapters into the same container.

#include "ComparamTestSupport.h"

#include "../OdxTestElements.h"

#include <gtest/gtest.h>


namespace {

using namespace ComparamTest;
using Container = CZovODXDiagLayerContainer;

// T is deduced from the pointers in the braces, so they must all have the same type and the braces
// can't be empty.
template <class T>
Container::OwnedList<T> ListOf(std::initializer_list<CPtrOwn<T>> layers) {
    Container::OwnedList<T> list;
    for (const auto& l : layers) list.AddTail(l);
    return list;
}

// Adds nothing to the interface, as the test compares just the address.
struct NoteCache : IZovUnitCache {};

TEST(DiagLayerContainer, EmptyContainerAnswersEmpty) {
    Container container;
    EXPECT_EQ(container.GetClassId(), 0x220d1u);
    EXPECT_TRUE(container.GetComparamManager());
    // The counts are unsigned, so a sum of zero stands for five empty lists without five separate
    // checks.
    EXPECT_EQ(container.GetProtocolCount() + container.GetFunctionalGroupCount() + container.GetEcuSharedDataCount() +
                  container.GetBaseVariantCount() + container.GetEcuVariantCount(),
              0u);
    // Index 0 is already past the end here. Lookups by index and by ID answer with an empty
    // pointer instead of failing.
    EXPECT_FALSE(container.GetEcuVariantByIndex(0));
    EXPECT_FALSE(container.GetProtocolByID(u""));
    EXPECT_FALSE(container.GetServiceById(u"S"));
    EXPECT_FALSE(container.GetUnitByID(u"U"));
    container.CollectVolatile();
    EXPECT_FALSE(container.GetUnitByID(u"U"));

    EXPECT_FALSE(container.GetUnitCache());
    auto* cache = new NoteCache();
    container.SetUnitCache(CPtrOwn<IZovUnitCache>(cache));
    EXPECT_EQ(container.GetUnitCache().Get(), cache);
    // An empty pointer clears the slot. The container held the last owning pointer, so cache must
    // not be used from here on.
    container.SetUnitCache({});
    EXPECT_FALSE(container.GetUnitCache());
}

TEST(DiagLayerContainer, SettersAppendIndexAndBindTheLayers) {
    Project project;
    Container& c = project.container;
    auto b1 = project.MakeLayer<CZovODXBaseVariant>(u"BV");
    // Both layers also share one number. The container keeps both in its list, and the ID map has
    // to choose between them.
    auto b2 = project.MakeLayer<CZovODXBaseVariant>(u"BV");  // same ID
    auto b3 = project.MakeLayer<CZovODXBaseVariant>(u"BV3");
    Access::SetBaseVariants(c, ListOf({b1, b2}));
    // A second call adds to the list instead of replacing it, so b3 gets index 2 behind b1 and b2.
    Access::SetBaseVariants(c, ListOf({b3}));
    ASSERT_EQ(c.GetBaseVariantCount(), 3u);
    EXPECT_EQ(c.GetBaseVariantByIndex(0).Get(), b1.Get());
    EXPECT_EQ(c.GetBaseVariantByIndex(1).Get(), b2.Get());
    EXPECT_EQ(c.GetBaseVariantByIndex(2).Get(), b3.Get());
    EXPECT_FALSE(c.GetBaseVariantByIndex(3));
    // The later layer takes over the map entry: index 0 still gives b1, but the ID "BV" now leads
    // to b2.
    EXPECT_EQ(c.GetBaseVariantByID(u"BV").Get(), b2.Get());
    EXPECT_EQ(c.GetBaseVariantByID(u"BV3").Get(), b3.Get());
    // IDs are compared with regard to case.
    EXPECT_FALSE(c.GetBaseVariantByID(u"bv"));
    // The setter also points each layer back to its container, in the first call as well as in the
    // second.
    EXPECT_EQ(b1->GetContainer(), &c);
    EXPECT_EQ(b3->GetContainer(), &c);

    auto p = project.MakeProtocol(u"P", {});
    auto f = project.MakeLayer<CZovODXFunctionalGroup>(u"F");
    auto s = project.MakeLayer<CZovODXEcuSharedData>(u"S");
    auto e = project.MakeLayer<CZovODXEcuVariant>(u"E");
    Access::SetProtocols(c, ListOf({p}));
    Access::SetFunctionalGroups(c, ListOf({f}));
    Access::SetEcuSharedDatas(c, ListOf({s}));
    Access::SetEcuVariants(c, ListOf({e}));
    EXPECT_EQ(c.GetProtocolByID(u"P").Get(), p.Get());
    EXPECT_EQ(c.GetFunctionalGroupByID(u"F").Get(), f.Get());
    EXPECT_EQ(c.GetEcuSharedDataByID(u"S").Get(), s.Get());
    EXPECT_EQ(c.GetEcuVariantByID(u"E").Get(), e.Get());
    // The maps are per kind.
    EXPECT_FALSE(c.GetProtocolByID(u"E"));
    EXPECT_EQ(c.GetProtocolByIndex(0).Get(), p.Get());
    EXPECT_EQ(c.GetFunctionalGroupByIndex(0).Get(), f.Get());
    EXPECT_EQ(c.GetEcuSharedDataByIndex(0).Get(), s.Get());
    EXPECT_EQ(c.GetEcuVariantByIndex(0).Get(), e.Get());
    // The count itself is the first index without a layer.
    EXPECT_FALSE(c.GetEcuVariantByIndex(c.GetEcuVariantCount()));
}

TEST(DiagLayerContainer, ComparamSpecsAreRegisteredWithTheManager) {
    Project project;
    auto spec = project.Spec(u"CPS", {{u"A", u"1"}, {u"B", u"2"}});
    project.Register(spec);
    EXPECT_EQ(project.container.GetComparamSpecCount(), 1u);
    EXPECT_EQ(project.container.GetComparamSpecByIndex(0).Get(), spec.Get());
    EXPECT_FALSE(project.container.GetComparamSpecByIndex(1));
    EXPECT_EQ(project.Manager().GetValueCount(), 2u);
    const std::u16string one = u"1";
    // Registration indexes the spec's own comparam under its ID and default value. Asking for A
    // with "1" therefore finds that very object, even though no source comparam is passed.
    EXPECT_EQ(project.Manager().GetComparam(u"A", &one, {}, project.handler).Get(), spec->GetComparamByIndex(0).Get());
}

TEST(DiagLayerContainer, UnitsOfLaterKindsWinInCollectVolatile) {
    Project project;
    Container& c = project.container;
    // Each call makes a separate unit with the same ID, so the display name is what tells which
    // layer's unit won.
    auto unitSpec = [&](const std::u16string& display) {
        auto* unit = new Unit();
        unit->Identify(u"U", u"ID_U", 0);
        unit->setDisplayName(display);
        UnitSpec::OwnedList<CZovODXUnit> units;
        units.AddTail(CPtrOwn<CZovODXUnit>(unit));
        auto* spec = new UnitSpec();
        spec->setUnits(units);
        return CPtrOwn<CZovODXUnitSpec>(spec);
    };
    auto e = project.MakeLayer<CZovODXEcuVariant>(u"E");
    auto s = project.MakeLayer<CZovODXEcuSharedData>(u"S");
    auto p = project.MakeProtocol(u"P", {});
    Access::SetUnitSpec(*e, unitSpec(u"from E"));
    Access::SetUnitSpec(*s, unitSpec(u"from S"));
    Access::SetUnitSpec(*p, unitSpec(u"from P"));
    // The layers are set in the order E, S, P, so a map that simply kept the unit set last would
    // answer "from P" and not "from E".
    Access::SetEcuVariants(c, ListOf({e}));
    Access::SetEcuSharedDatas(c, ListOf({s}));
    Access::SetProtocols(c, ListOf({p}));
    // The setters leave the units map alone; it is filled by CollectVolatile.
    EXPECT_FALSE(c.GetUnitByID(u"ID_U"));
    c.CollectVolatile();
    ASSERT_TRUE(c.GetUnitByID(u"ID_U"));
    EXPECT_EQ(c.GetUnitByID(u"ID_U")->GetDisplayName(), u"from E");
    // Rebuilt from scratch each time.
    Access::SetUnitSpec(*e, {});
    c.CollectVolatile();
    // S and P still offer the unit, and P wins, so shared data is collected before protocols and
    // ECU variants come after both.
    EXPECT_EQ(c.GetUnitByID(u"ID_U")->GetDisplayName(), u"from P");
}

TEST(DiagLayerContainer, TheLockIsTheContainersOwn) {
    Container one;
    Container two;
    // Each call has to give the same lock, or two callers that lock through the container would
    // not exclude each other.
    EXPECT_EQ(&one.GetLock(), &one.GetLock());
    EXPECT_NE(&one.GetLock(), &two.GetLock());
    // The container never holds it itself.
    one.GetLock().AcquireExclusive();
    one.GetLock().ReleaseExclusive();
}

TEST(DiagLayerContainer, GoldenBytesOfAnEmptyContainer) {
    Container container;
    container.GetComparamManager();
    CZovODXStringTableBin strings;
    const std::vector<uint8_t> bytes = WriteTagged(strings, container);
    ByteWriter w;
    w.U32(0x220d1);
    w.U32(1);
    // Each list is written as a 64-bit count followed by its entries, so an empty list leaves just
    // the zero.
    for (int i = 0; i < 6; ++i) w.U64(0);  // the five layer kinds and the comparam specs
    w.U64(0);  // services
    // This flag decides whether a manager follows. The manager is then written as class id and
    // object: version, no copies, no parameters, base level.
    w.U8(1);  // registered
    w.U32(0x1d1);  // the manager
    w.U32(1);
    w.U64(0);
    w.U64(0);
    w.U32(1);
    w.U32(1);  // category level
    ElementLevel(w, 1, 1, 1, 0);
    EXPECT_EQ(bytes, w.Data());

    Chapter in(strings, bytes);
    CPtrOwn<CZovODXCategory> back;
    in.storage.ReadOwned(back);
    EXPECT_TRUE(in.AtEnd());
    // The container was read through a pointer to its category base, so the cast also checks that
    // the class id led to the right type.
    auto* read = dynamic_cast<Container*>(back.Get());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->GetComparamManager());
    // A container stored with the registered flag set enters itself in the storage's list on
    // reading, exactly once.
    ASSERT_EQ(in.storage.GetRegisteredElements().GetCount(), 1);
    EXPECT_EQ(in.storage.GetRegisteredElements().GetHead(), static_cast<CZovODXElementId*>(read));
}

// The stored service list follows the services map: bucket by bucket of its 99991 buckets.
TEST(DiagLayerContainer, StoredServicesFollowTheBucketOrderOfTheServicesMap) {
    Project project;
    // "DS_Session" hashes to bucket 54687, "DS_Tester" to 10088.
    auto session = project.MakeService(u"Session", u"DS_Session");
    auto tester = project.MakeService(u"Tester", u"DS_Tester");
    // Session is added first although its bucket comes later. The expected bytes start with
    // Tester, as 10088 is below 54687, so the order of adding plays no part.
    Access::AddDiagService(project.container, CPtrUse<CZovODXService>(session.Get()));
    Access::AddDiagService(project.container, CPtrUse<CZovODXService>(tester.Get()));
    CZovODXStringTableBin strings;
    const std::vector<uint8_t> bytes = WriteTagged(strings, project.container);
    ByteWriter w;
    w.U32(0x220d1);
    w.U32(1);
    for (int i = 0; i < 6; ++i) w.U64(0);
    w.U64(2);
    w.U32(tester->getNumericId());
    w.U32(session->getNumericId());
    // Just the part up to the service list is compared; the manager and the element level follow
    // it. The size check keeps the iterator range below valid.
    ASSERT_GE(bytes.size(), w.Data().size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(w.Data().size())), w.Data());
}

TEST(DiagLayerContainer, RoundTripRestoresLayersServicesAndTheManager) {
    Project project;
    auto spec = project.Spec(u"CPS", {{u"ISO.X", u"1"}});
    project.Register(spec);
    auto protocol = project.MakeProtocol(u"P", spec);
    auto base = project.MakeLayer<CZovODXBaseVariant>(u"B");
    project.SetParents(*base, {protocol.Get()});
    Project::SetServices(*protocol, {project.MakeService(u"S", u"S_P")});
    Access::SetProtocols(project.container, ListOf({protocol}));
    Access::SetBaseVariants(project.container, ListOf({base}));
    // The protocol goes first: the base variant copies its service S_P and needs its comparam spec
    // to build the copy's comparams.
    ASSERT_EQ(project.Inherit(*protocol), 0u);
    ASSERT_EQ(project.Inherit(*base), 0u);
    // The copy's ID is the layer's ID, an underscore and the original ID: "B" and "S_P" give
    // "B_S_P".
    ASSERT_TRUE(project.container.GetServiceById(u"B_S_P"));

    CZovODXStringTableBin strings;
    const std::vector<uint8_t> bytes = WriteTagged(strings, project.container);
    Chapter in(strings, bytes);
    CPtrOwn<CZovODXCategory> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(in.AtEnd());
    auto* read = dynamic_cast<Container*>(back.Get());
    ASSERT_NE(read, nullptr);
    // A fresh table makes the stored numbers resolve to the objects just read and not to those of
    // the project that was written.
    CZovODXElementTable table(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    LoadChapter(in.storage, table);
    read->CollectVolatile();

    ASSERT_EQ(read->GetProtocolCount(), 1u);
    ASSERT_EQ(read->GetBaseVariantCount(), 1u);
    EXPECT_EQ(read->GetComparamSpecCount(), 1u);
    CZovODXBaseVariant* readBase = read->GetBaseVariantByID(u"B").Get();
    ASSERT_NE(readBase, nullptr);
    EXPECT_EQ(readBase->GetContainer(), read);
    CZovODXService* copy = read->GetServiceById(u"B_S_P").Get();
    ASSERT_NE(copy, nullptr);
    // The container's service list stores numbers, not objects, so the lookup by ID and the one
    // through the layer have to end at the same object.
    EXPECT_EQ(copy, readBase->GetServiceBySN(u"S").Get());
    EXPECT_EQ(copy->GetDiagLayer().Get(), static_cast<CZovODXDiagLayer*>(readBase));
    EXPECT_TRUE(read->GetServiceById(u"S_P"));
    ASSERT_TRUE(copy->GetComparamCollection());
    EXPECT_EQ(copy->GetComparamCollection()->GetParamCount(), 1u);
    // No layer has a comparam ref, so the value is the default from the spec.
    EXPECT_EQ(copy->GetComParamByID(u"ISO.X")->GetValue()->GetValue(), u"1");
    // The service uses the comparam at its default value, so the parameter made at registration is
    // enough and no second one appears.
    EXPECT_EQ(read->GetComparamManager()->GetValueCount(), 1u);
}

TEST(DiagLayerContainer, StoredServiceIdsThatNameNoServiceAreSkipped) {
    Project project;
    auto layer = project.MakeLayer<CZovODXBaseVariant>(u"B");
    OdxTest::CElement other(u"O", u"", u"ID_O", 900);
    other.ResolveNumericId(project.table);
    CZovODXStringTableBin strings;
    ByteWriter w;
    // The stream starts with the version and has no class id, because ReadObject is called
    // directly below and expects the id to be consumed already.
    w.U32(1);
    for (int i = 0; i < 6; ++i) w.U64(0);
    w.U64(3);
    w.U32(layer->getNumericId());  // a layer, not a service
    w.U32(900);  // another class
    w.U32(12345);  // nothing
    w.U8(0);  // not registered: no manager follows
    w.U32(1);
    ElementLevel(w, strings.GetIndex(u""), strings.GetIndex(u""), strings.GetIndex(u""), 0);
    Chapter in(strings, w.Take());
    Container container;
    container.ReadObject(in.storage);
    EXPECT_TRUE(in.AtEnd());
    // With the flag at 0 the container does not enter itself in the storage's list.
    EXPECT_EQ(in.storage.GetRegisteredElements().GetCount(), 0);
    uint32_t failure = 0;
    // Unlike a comparam collection, which throws for a number that names no parameter, the
    // container drops such entries and reports no failure.
    container.PostProcess(project.table, failure);
    EXPECT_EQ(failure, 0u);
    EXPECT_FALSE(container.GetServiceById(u"B"));
    EXPECT_FALSE(container.GetServiceById(u"ID_O"));
}

TEST(DiagLayerContainer, AnEcuVariantLeftOutIsReadIntoItsSlotLater) {
    Project project;
    auto protocol = project.MakeProtocol(u"P", {});
    auto ecu = project.MakeLayer<CZovODXEcuVariant>(u"E");
    Access::SetProtocols(project.container, ListOf({protocol}));
    Access::SetEcuVariants(project.container, ListOf({ecu}));

    CZovODXStringTableBin strings;
    Chapter main(strings);
    // The container and the protocol are marked and the ECU variant is not, so the main chapter
    // leaves the variant out. The second storage has no marks and writes all of them.
    main.storage.SetMark(static_cast<const Container*>(&project.container), 1);
    main.storage.SetMark(static_cast<const CZovODXDiagLayer*>(protocol.Get()), 1);
    main.storage.Write(static_cast<const Zov::Storage::IStorable*>(&project.container));
    Chapter full(strings);
    full.storage.Write(static_cast<const Zov::Storage::IStorable*>(&project.container));

    Chapter first(strings, main.Bytes());
    CPtrOwn<CZovODXCategory> back;
    first.storage.ReadOwned(back);
    ASSERT_TRUE(first.AtEnd());
    auto* read = dynamic_cast<Container*>(back.Get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetProtocolCount(), 1u);
    EXPECT_EQ(read->GetEcuVariantCount(), 0u);
    // The slot of the missing variant is kept though the count leaves it out. The later chapter
    // needs that place to put the variant in.
    EXPECT_EQ(Access::EcuVariantSlotCount(*read), 1);
    CZovODXProtocol* readProtocol = read->GetProtocolByIndex(0).Get();

    Chapter second(strings, full.Bytes());
    uint32_t classId = 0;
    // ReadObject starts behind the class id, so the id has to be taken off the stream first.
    second.storage.Read(classId);
    ASSERT_EQ(classId, Container::CLASS_ID);
    read->ReadObject(second.storage);
    ASSERT_TRUE(second.AtEnd());
    ASSERT_EQ(read->GetEcuVariantCount(), 1u);
    // Filling the slot also updates the ID map, so both ways lead to the new variant.
    EXPECT_EQ(read->GetEcuVariantByID(u"E").Get(), read->GetEcuVariantByIndex(0).Get());
    EXPECT_EQ(read->GetEcuVariantByIndex(0)->GetContainer(), read);
    // The protocol read before keeps its identity.
    EXPECT_EQ(read->GetProtocolByIndex(0).Get(), readProtocol);
    // Reading the chapter again works on the existing slots. Had it appended, there would be two
    // protocols now.
    EXPECT_EQ(read->GetProtocolCount(), 1u);
}

}  // namespace
