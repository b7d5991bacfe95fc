/*
 * Checks how services, requests, responses and protocol snrefs are stored, read back and linked to
 * one another. A typical test builds an object with setters, writes it to bytes, compares these
 * with bytes put together by hand and reads them into a new object. References between elements
 * are stored as numbers and become pointers in PostProcess, which looks them up in an element
 * table, so the targets must be entered there first. Writer and reader share one string table,
 * because the bytes hold string indices instead of text. Other tests cover service clones made for
 * a layer and the errors for wrong or missing targets.
 */
#include "OdxServiceTestSupport.h"

#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamRef.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXGlobalNegResponse.h"
#include "ZovKVTOdxReader/ZovODXNegResponse.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXPosResponse.h"
#include "ZovKVTOdxReader/ZovODXRequest.h"
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"

#include "Zov/Storage/ArchiveException.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ServiceTest;
using Access = ZovODXModelTestAccess;
using CommAccess = ZovODXDiagCommTestAccess;
using ZovODXTesting::Named;
using ZovODXTesting::ProtocolSnref;
using ZovODXTesting::Service;

using Request = Named<CZovODXRequest>;
using PosResponse = Named<CZovODXPosResponse>;
using NegResponse = Named<CZovODXNegResponse>;
using ServiceGlobalNegResponse = Named<CZovODXGlobalNegResponse>;
using Comparam = Named<CZovODXComparam>;

// Appends in argument order, which matters because responses are later fetched by index: Ids({31,
// 32}) puts response 31 at index 0 and 32 at index 1.
CZovODXService::IdList Ids(std::initializer_list<uint32_t> ids) {
    CZovODXService::IdList list;
    for (uint32_t id : ids) list.AddTail(id);
    return list;
}

// The diag comm level of a diag comm without comparams, SDGs or additional parameter info.
void PlainDiagCommLevel(ByteWriter& w, uint32_t spec, uint32_t layer, uint32_t shortName, uint32_t longName,
                        uint32_t id, uint32_t numericId) {
    // The name and id arguments are string-table indices, so the caller must know in which order
    // the object writes its strings. List counts take eight bytes but the empty collection slot
    // takes four; mixing them up would shift everything behind.
    w.U32(1);
    w.U32(spec);
    w.U32(layer);
    w.U64(0);  // comparam refs
    w.U32(0);  // no comparam collection
    w.U64(0);  // comparam map
    ElementLevel(w, shortName, longName, id, numericId);
    w.U32(1);  // SDGs part
    w.U32(0);
    w.U32(1);  // additional parameter info part
    w.U8(0);
}

// A service of the shape the loader builds, with its request and responses.
struct ServiceFixture : ::testing::Test {
    // The refs are plain numbers at this point. Nothing links the service to its request or
    // responses until a test calls PostProcess with the table, where the targets sit under the
    // same numbers 30 to 33.
    void SetUp() override {
        service.setShortName(u"S");
        service.setID(u"ID_S");
        service.setNumericId(20);
        service.setRequestRef(30);
        service.setPosResponseRefs(Ids({31, 32}));
        service.setNegResponseRefs(Ids({33}));
        service.SetIsMultiple(true);
        request.Identify(u"RQ", u"ID_RQ", 30);
        pos1.Identify(u"PR1", u"ID_PR1", 31);
        pos2.Identify(u"PR2", u"ID_PR2", 32);
        neg.Identify(u"NR", u"ID_NR", 33);
        // The list type is spelled out because the four pointers have different types, from which
        // the loop could not deduce a common one. The service stays out of the table, as no
        // reference names its number 20.
        for (CZovODXElementId* e : std::initializer_list<CZovODXElementId*>{&request, &pos1, &pos2, &neg})
            e->ResolveNumericId(table);
    }
    Service service;
    Request request;
    PosResponse pos1, pos2;
    NegResponse neg;
    // Declared after the elements, so it is destroyed before the objects entered into it.
    CZovODXElementTable table{101};
};

// The class id is the first value of a tagged object, so changing one would make existing data
// unreadable. The concrete kinds extend the id of their base: 0x140d1 is 0x40d1 plus 0x10000, and
// the three response kinds add 0x10000, 0x20000 and 0x30000 to 0xb0d1.
TEST(Service, ClassIdsAndEmptyService) {
    EXPECT_EQ(CZovODXDiagComm::CLASS_ID, 0x40d1u);
    EXPECT_EQ(CZovODXService::CLASS_ID, 0x140d1u);
    EXPECT_EQ(CZovODXRequest::CLASS_ID, 0xa0d1u);
    EXPECT_EQ(CZovODXResponse::CLASS_ID, 0xb0d1u);
    EXPECT_EQ(CZovODXGlobalNegResponse::CLASS_ID, 0x1b0d1u);
    EXPECT_EQ(CZovODXNegResponse::CLASS_ID, 0x2b0d1u);
    EXPECT_EQ(CZovODXPosResponse::CLASS_ID, 0x3b0d1u);
    EXPECT_EQ(CZovODXProtocolSnref::CLASS_ID, 0x1e1u);
    CZovODXStorageResolver resolver;
    // The ids of these two base kinds yield null, because objects are stored under the id of a
    // concrete kind instead.
    EXPECT_EQ(resolver.Create(CZovODXDiagComm::CLASS_ID), nullptr);
    EXPECT_EQ(resolver.Create(CZovODXResponse::CLASS_ID), nullptr);
    // A service with nothing set answers with empty handles and zero counts, even for index 0, so
    // a caller may ask without checking the count first.
    Service empty;
    EXPECT_FALSE(empty.GetRequest());
    EXPECT_EQ(empty.GetPosResponseCount(), 0u);
    EXPECT_FALSE(empty.GetPosResponseByIndex(0));
    EXPECT_EQ(empty.GetNegResponseCount(), 0u);
    EXPECT_FALSE(empty.GetNegResponseByIndex(0));
    EXPECT_FALSE(empty.GetIsMultiple());
    EXPECT_FALSE(empty.GetDiagLayer());
    EXPECT_FALSE(empty.GetComparamSpec());
    EXPECT_FALSE(empty.GetComparamCollection());
    EXPECT_FALSE(empty.GetComParamByID(u"X"));
    EXPECT_EQ(empty.GetMapComParam().GetCount(), 0);
}

TEST_F(ServiceFixture, GoldenBytesAndRoundTrip) {
    CZovODXStringTableBin strings;
    const std::vector<uint8_t> bytes = WriteTagged(strings, service);
    ByteWriter w;
    // The class id comes first, then the service level with its leading 1. The service id is the
    // first string written and gets index 1; the short name and the empty long name follow as 2
    // and 3, and the element id ID_S reuses index 1.
    w.U32(0x140d1);
    w.U32(1);
    w.U32(1);  // service id "ID_S"
    w.U32(30);
    // An id list is an eight-byte count followed by four-byte numbers, so the two positive
    // responses take 16 bytes and the single negative one takes 12.
    w.U64(2); w.U32(31); w.U32(32);
    w.U64(1); w.U32(33);
    w.U8(1);  // is multiple
    PlainDiagCommLevel(w, 0, 0, 2, 3, 1, 20);  // "S", "", "ID_S"
    EXPECT_EQ(bytes, w.Data());

    Chapter in(strings, bytes);
    CPtrOwn<CZovODXService> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_FALSE(back->GetRequest());  // ids until PostProcess
    // The count already follows from the ids that were read, while the request handle stays empty
    // until its number is resolved.
    EXPECT_EQ(back->GetPosResponseCount(), 2u);
    // Resolution goes through the fixture's table, so the service just read must end up pointing
    // at the fixture's own request and responses, which the pointer comparisons check.
    LoadChapter(in.storage, table);
    EXPECT_EQ(back->GetRequest().Get(), static_cast<CZovODXRequest*>(&request));
    EXPECT_EQ(back->GetPosResponseByIndex(1).Get(), static_cast<CZovODXPosResponse*>(&pos2));
    // With two responses, index 2 is one past the end and gives an empty handle instead of an
    // error.
    EXPECT_FALSE(back->GetPosResponseByIndex(2));
    ASSERT_EQ(back->GetNegResponseCount(), 1u);
    EXPECT_EQ(back->GetNegResponseByIndex(0).Get(), static_cast<CZovODXResponse*>(&neg));
    EXPECT_TRUE(back->GetIsMultiple());
    EXPECT_EQ(back->GetServiceId(), u"ID_S");
    EXPECT_EQ(back->GetID(), u"ID_S");
    EXPECT_EQ(back->GetShortName(), u"S");
}

// A target of the wrong kind and a missing target raise different exceptions. The one for a
// missing target carries the number looked for together with the id and short name of the
// referring service, as the absent element has no name to report.
TEST_F(ServiceFixture, UnresolvableReferencesThrowNamingTheService) {
    uint32_t failure = 0;
    service.PostProcess(table, failure);
    EXPECT_EQ(service.GetPosResponseByIndex(0).Get(), static_cast<CZovODXPosResponse*>(&pos1));

    service.setNegResponseRefs(Ids({31}));  // a positive response where a negative one belongs
    EXPECT_THROW(service.PostProcess(table, failure), CZovODXObjectNotFoundException);
    // Emptying the negative refs removes the previous cause of failure, so the request number 99,
    // which is not in the table, is the one reference that can fail now.
    service.setNegResponseRefs(Ids({}));
    service.setRequestRef(99);
    try {
        service.PostProcess(table, failure);
        FAIL() << "a missing request must be reported";
    } catch (const CZovODXElementIdNotFoundException& e) {
        EXPECT_EQ(e.GetNumericId(), 99u);
        EXPECT_EQ(e.GetID(), u"ID_S");
        EXPECT_EQ(e.GetName(), u"S");
    }
    // Both failures are reported by exception; the value passed by reference stays 0.
    EXPECT_EQ(failure, 0u);
}

TEST_F(ServiceFixture, GlobalNegativeResponsesFollowTheServicesOwn) {
    uint32_t failure = 0;
    service.PostProcess(table, failure);
    CZovODXFunctionalGroup layer;
    ServiceGlobalNegResponse g1, g2;
    // The global responses go straight into the layer and are not entered into the element table,
    // so a service can reach them only through its layer.
    g1.Identify(u"G1", u"ID_G1", 41);
    g2.Identify(u"G2", u"ID_G2", 42);
    Access::SetVisibleGlobalNegResponses(layer, {&g1, &g2});

    // Without a layer only the own negative responses count.
    EXPECT_EQ(service.GetNegResponseCount(), 1u);
    EXPECT_FALSE(service.GetNegResponseByIndex(1));

    CZovHandlerIdRef handler;
    // The clone's own negative response comes first and the layer's visible ones follow in their
    // order. With one own response, index 2 therefore corresponds to entry 1 of the layer's list,
    // which is g2.
    Service local(u"ID_FG_ID_S", service, handler, layer);
    ASSERT_EQ(local.GetNegResponseCount(), 3u);
    EXPECT_EQ(local.GetNegResponseByIndex(0).Get(), static_cast<CZovODXResponse*>(&neg));
    EXPECT_EQ(local.GetNegResponseByIndex(1).Get(), static_cast<CZovODXResponse*>(&g1));
    EXPECT_EQ(local.GetNegResponseByIndex(2).Get(), static_cast<CZovODXResponse*>(&g2));
    EXPECT_FALSE(local.GetNegResponseByIndex(3));
    // The largest possible index must count as out of range too, so the index arithmetic across
    // the two lists must not wrap around.
    EXPECT_FALSE(local.GetNegResponseByIndex(0xFFFFFFFFu));
}

TEST_F(ServiceFixture, CloneKeepsTheServiceIdUnderANewIdentity) {
    uint32_t failure = 0;
    // Resolving comes before cloning: the clone takes over the linked request and responses and is
    // not post-processed itself.
    service.PostProcess(table, failure);
    service.setLongName(u"Service");
    IZovODXComparamRefsContainer::ComparamRefList refs;
    refs.AddTail(CPtrOwn<CZovODXComparamRef>(new CZovODXComparamRef()));
    service.setComparamRefs(refs);
    // The list's CPtrOwn takes ownership; the raw pointer is kept to check later that the clone
    // refers to this very object.
    auto* snref = new ProtocolSnref();
    snref->setProtocolSnref(u"UDS");
    CZovODXDiagComm::ProtocolSnrefList snrefs;
    snrefs.AddTail(CPtrOwn<CZovODXProtocolSnref>(snref));
    service.setProtocolSnrefs(snrefs);
    // SDGs and parameter info are filled here so that their absence from the clone proves they are
    // left behind; on an empty source the later checks would show nothing.
    static_cast<IZovODXSdgsContainer&>(service).setSdgs(CPtrOwn<CZovODXSdgs>(new CZovODXSdgs()));
    static_cast<IZovODXAddParaInfoCollectionContainer&>(service).addCollection(
        CPtrOwn<CZovODXAddParaInfoCollection>(new CZovODXAddParaInfoCollection()));
    static_cast<IZovODXAddParaInfoCollectionContainer&>(service).finalizeLoading();
    ASSERT_TRUE(service.GetSdgs());
    ASSERT_EQ(service.GetParaInfoCollectionCount(), 1u);

    CZovODXBaseVariant layer;
    Access::Identify(layer, u"BV", u"ID_BV", 8);
    CZovHandlerIdRef handler;
    // The clone takes its number from the handler by its new id. Asking beforehand works because
    // the same string gives the same number again.
    const uint32_t expected = handler.Lookup(u"ID_BV_ID_S");
    Service local(u"ID_BV_ID_S", service, handler, layer);
    EXPECT_EQ(local.GetID(), u"ID_BV_ID_S");
    EXPECT_EQ(local.getNumericId(), expected);
    EXPECT_EQ(local.GetServiceId(), u"ID_S");
    EXPECT_EQ(local.GetShortName(), u"S");
    EXPECT_EQ(local.GetLongName(), u"Service");
    EXPECT_EQ(local.GetDiagLayer().Get(), static_cast<CZovODXDiagLayer*>(&layer));
    EXPECT_EQ(local.GetRequest().Get(), static_cast<CZovODXRequest*>(&request));
    EXPECT_EQ(local.GetPosResponseCount(), 2u);
    EXPECT_TRUE(local.GetIsMultiple());
    EXPECT_FALSE(local.GetSdgs());
    EXPECT_EQ(local.GetParaInfoCollectionCount(), 0u);
    ASSERT_EQ(CommAccess::ComparamRefCount(local), 1u);
    // The list entry is shared, not duplicated: source and clone hold the same ref object.
    EXPECT_EQ(CommAccess::ComparamRefAt(local, 0), CommAccess::ComparamRefAt(service, 0));
    ASSERT_EQ(CommAccess::ProtocolSnrefCount(local), 1u);
    EXPECT_EQ(CommAccess::ProtocolSnrefAt(local, 0), snref);

    // The clone stores its own layer and new number; read back, the service id survives.
    CZovODXStringTableBin strings;
    Chapter in(strings, WriteTagged(strings, local));
    CPtrOwn<CZovODXService> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    // The stored layer number 8 must be found during post-processing, so the layer has to join the
    // fixture's elements in the table first.
    layer.ResolveNumericId(table);
    LoadChapter(in.storage, table);
    EXPECT_EQ(back->GetServiceId(), u"ID_S");
    EXPECT_EQ(back->GetID(), u"ID_BV_ID_S");
    EXPECT_EQ(back->GetDiagLayer().Get(), static_cast<CZovODXDiagLayer*>(&layer));
    // Protocol snrefs are not stored.
    EXPECT_EQ(CommAccess::ProtocolSnrefCount(*back), 0u);
    EXPECT_EQ(CommAccess::ComparamRefCount(*back), 1u);

    // Finalize drops the comparam refs only.
    local.Finalize();
    // Source and clone share the ref object but have separate lists, so emptying the clone's list
    // leaves the source with its entry.
    EXPECT_EQ(CommAccess::ComparamRefCount(local), 0u);
    EXPECT_EQ(CommAccess::ComparamRefCount(service), 1u);
    EXPECT_EQ(CommAccess::ProtocolSnrefCount(local), 1u);
}

TEST(DiagComm, ComparamMapIsRebuiltFromStoredIds) {
    CZovODXStringTableBin strings;
    Service service;
    service.setID(u"ID_S");
    service.setNumericId(20);
    Comparam a, b;
    a.Identify(u"A", u"CP_A", 50);
    b.Identify(u"B", u"CP_B", 51);
    service.GetMapComParam().SetAt(a.GetID(), &a);
    service.GetMapComParam().SetAt(b.GetID(), &b);
    EXPECT_EQ(service.GetComParamByID(u"CP_A").Get(), static_cast<CZovODXComparam*>(&a));
    // Comparam ids are matched by exact case.
    EXPECT_FALSE(service.GetComParamByID(u"cp_a"));
    const std::vector<uint8_t> bytes = WriteTagged(strings, service);

    Chapter in(strings, bytes);
    CPtrOwn<CZovODXService> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_FALSE(back->GetComParamByID(u"CP_A"));  // until PostProcess
    // CP_B's number now names a request: such ids are dropped quietly, as are missing ones.
    Request other;
    other.Identify(u"R", u"ID_R", 51);
    CZovODXElementTable table(101);
    a.ResolveNumericId(table);
    other.ResolveNumericId(table);
    uint32_t failure = 0;
    // Number 50 finds the comparam and restores the CP_A entry, while 51 finds a request and adds
    // nothing, so one entry remains. Unlike a request or response ref, an unusable number here
    // does not throw.
    back->PostProcess(table, failure);
    EXPECT_EQ(back->GetComParamByID(u"CP_A").Get(), static_cast<CZovODXComparam*>(&a));
    EXPECT_FALSE(back->GetComParamByID(u"CP_B"));
    EXPECT_EQ(back->GetMapComParam().GetCount(), 1);
    EXPECT_EQ(failure, 0u);
}

TEST(DiagComm, StoredComparamRefsKeepEmptyEntriesAndTheCollectionMayBeAbsent) {
    CZovODXStringTableBin strings;
    Service service;
    service.setID(u"ID_S");
    IZovODXComparamRefsContainer::ComparamRefList refs;
    refs.AddTail(CPtrOwn<CZovODXComparamRef>(new CZovODXComparamRef()));
    // An empty entry keeps its place in the list, so the count stays 2 and index 1 reads back as
    // null.
    refs.AddTail(CPtrOwn<CZovODXComparamRef>());
    service.setComparamRefs(refs);
    Chapter in(strings, WriteTagged(strings, service));
    CPtrOwn<CZovODXService> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    ASSERT_EQ(CommAccess::ComparamRefCount(*back), 2u);
    EXPECT_NE(CommAccess::ComparamRefAt(*back, 0), nullptr);
    EXPECT_EQ(CommAccess::ComparamRefAt(*back, 1), nullptr);
    EXPECT_FALSE(back->GetComparamCollection());
}

TEST(DiagComm, AForeignClassInPlaceOfTheCollectionIsCorrupt) {
    CZovODXStringTableBin strings;
    // Entering the id into the string table first gives the hand-written bytes a valid index to
    // refer to.
    const uint32_t id = strings.GetIndex(u"ID_S");
    ByteWriter w;
    // These are the bytes of an otherwise empty service, well formed up to the collection slot,
    // where 0 would mean that there is none. The request's class id there must end in an archive
    // exception, not in an object of the wrong type.
    w.U32(0x140d1);
    w.U32(1);
    w.U32(id);
    w.U32(0);
    w.U64(0);
    w.U64(0);
    w.U8(0);
    w.U32(1);
    w.U32(0);
    w.U32(0);
    w.U64(0);
    w.U32(CZovODXRequest::CLASS_ID);  // not a comparam collection
    Chapter in(strings, w.Data());
    CPtrOwn<CZovODXService> back;
    EXPECT_THROW(in.storage.ReadOwned(back), Zov::Storage::CArchiveException);
}

TEST(DiagComm, DiagLayerAndSpecResolution) {
    CZovODXStringTableBin strings;
    Service service;
    service.setShortName(u"S");
    service.setID(u"ID_S");
    CZovODXProtocol protocol;
    Access::Identify(protocol, u"P", u"ID_P", 60);
    CZovHandlerIdRef handler;
    Service local(u"ID_P_ID_S", service, handler, protocol);
    const std::vector<uint8_t> bytes = WriteTagged(strings, local);
    // The layer is stored by its number right after the spec.
    EXPECT_EQ(bytes[4 + 4 + 4 + 4 + 8 + 8 + 1 + 4 + 4], 60);

    // A layer number that names a request is the wrong kind; a missing one names the service.
    Request wrong;
    wrong.Identify(u"R", u"ID_R", 60);
    CZovODXElementTable table(101);
    wrong.ResolveNumericId(table);
    Chapter in(strings, bytes);
    CPtrOwn<CZovODXService> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    uint32_t failure = 0;
    EXPECT_THROW(back->PostProcess(table, failure), CZovODXObjectNotFoundException);
    CZovODXElementTable none(11);
    // The first chapter's bytes are already consumed, so a new one is needed. This table stays
    // empty, which makes number 60 missing instead of the wrong kind.
    Chapter again(strings, bytes);
    CPtrOwn<CZovODXService> back2;
    again.storage.ReadOwned(back2);
    EXPECT_THROW(back2->PostProcess(none, failure), CZovODXElementIdNotFoundException);
}

TEST(Responses, GoldenBytesPerLevelAndRoundTrip) {
    struct Case {
        std::unique_ptr<CZovODXElementId> element;
        uint32_t classId;
        bool response;
    };
    // The unique_ptr member makes Case move-only. A plain array can still hold the entries, as
    // they are built in place, whereas a vector's initializer list would have to copy them.
    Case cases[] = {{std::make_unique<Request>(), 0xa0d1, false},
                    {std::make_unique<PosResponse>(), 0x3b0d1, true},
                    {std::make_unique<NegResponse>(), 0x2b0d1, true},
                    {std::make_unique<ServiceGlobalNegResponse>(), 0x1b0d1, true}};
    for (Case& c : cases) {
        // A fresh string table for each case restarts the numbering, so the short name, the empty
        // long name and the id are 1, 2 and 3 every time.
        CZovODXStringTableBin strings;
        // Identify is called on the concrete test type, not on the common base, so the four types
        // are tried in turn and one cast succeeds per case.
        if (auto* r = dynamic_cast<Request*>(c.element.get())) r->Identify(u"N", u"ID_N", 70);
        if (auto* r = dynamic_cast<PosResponse*>(c.element.get())) r->Identify(u"N", u"ID_N", 70);
        if (auto* r = dynamic_cast<NegResponse*>(c.element.get())) r->Identify(u"N", u"ID_N", 70);
        if (auto* r = dynamic_cast<ServiceGlobalNegResponse*>(c.element.get())) r->Identify(u"N", u"ID_N", 70);
        const std::vector<uint8_t> bytes = WriteTagged(strings, *c.element);
        ByteWriter w;
        w.U32(c.classId);
        // A response kind has one level more than a request, so its bytes carry one more leading 1
        // and are four bytes longer.
        if (c.response) w.U32(1);  // the kind's own level
        w.U32(1);  // request or response level
        ElementLevel(w, 1, 2, 3, 70);
        w.U32(1);  // parameters
        w.U64(0);
        EXPECT_EQ(bytes, w.Data()) << std::hex << c.classId;

        Chapter in(strings, bytes);
        CPtrOwn<CZovODXElementId> back;
        in.storage.ReadOwned(back);
        ASSERT_TRUE(back);
        EXPECT_TRUE(in.AtEnd());
        EXPECT_EQ(back->GetClassId(), c.classId);
        EXPECT_EQ(back->GetID(), u"ID_N");
        // A cast to a reference throws on a mismatch, so this line also checks that the object
        // read is a parameter container.
        EXPECT_EQ(dynamic_cast<CZovODXParamContainer&>(*back).GetParamCount(), 0u);
    }
}

TEST(Responses, ParametersTravelWithTheResponse) {
    CZovODXStringTableBin strings;
    PosResponse response;
    response.Identify(u"PR", u"ID_PR", 31);
    auto* value = new ZovODXTesting::Value();
    value->Identify(u"Speed", u"ID_SPEED", 80);
    CZovODXParamContainer::ParamList params;
    params.AddTail(CPtrOwn<CZovODXParam>(value));
    static_cast<ZovODXTesting::ParamContainer&>(static_cast<CZovODXParamContainer&>(response)).setParams(params);
    // Lookup by short name works as soon as the list is set. After reading it works without
    // PostProcess, because the parameters are stored inside the response and not as references to
    // other elements.
    ASSERT_TRUE(response.GetParamByShortName(u"Speed"));

    Chapter in(strings, WriteTagged(strings, response));
    CPtrOwn<CZovODXPosResponse> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    ASSERT_EQ(back->GetParamCount(), 1u);
    EXPECT_EQ(back->GetParamByShortName(u"Speed")->GetID(), u"ID_SPEED");
    EXPECT_FALSE(back->GetParamByShortName(u"speed"));
}

TEST(ProtocolSnref, GoldenBytesCopyAndRoundTrip) {
    CZovODXStringTableBin strings;
    ProtocolSnref snref;
    snref.setProtocolSnref(u"UDS_CAN");
    CZovODXProtocolSnref copy(snref);
    EXPECT_EQ(copy.GetProtocolSnref(), u"UDS_CAN");
    ProtocolSnref other;
    // Assigning an unset snref must clear the earlier text and not leave UDS_CAN behind.
    copy = other;
    EXPECT_EQ(copy.GetProtocolSnref(), u"");

    Chapter out(strings);
    // WriteObject is called directly, so no class id precedes the data and the reader must
    // likewise call ReadObject on an existing object. The result is three numbers with the string
    // index in the middle.
    snref.WriteObject(out.storage);
    ByteWriter w;
    w.U32(1);
    w.U32(1);  // "UDS_CAN"
    w.U32(1);
    EXPECT_EQ(out.Bytes(), w.Data());
    Chapter in(strings, out.Bytes());
    CZovODXProtocolSnref back;
    back.ReadObject(in.storage);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(back.GetProtocolSnref(), u"UDS_CAN");
}

}  // namespace
