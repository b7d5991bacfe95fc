/*
 * Checks pages, requests, responses, services and ODX entries, both through their accessors and
 * against hand-built archive records. Small factories supply objects with predictable ids. The
 * golden-record tests store an object, compare every byte, and then load the expected bytes to see
 * that values and parent links come back. The final test cuts and alters a stored entry and
 * accepts only the loader's own exceptions.
 */
#include <ZovKVTConfig/CZovKVTConfigOdxEx.h>
#include <ZovKVTConfig/CZovKVTConfigPage.h>
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamKinds.h>
#include <ZovKVTConfig/CZovKVTConfigServiceEx.h>

#include <gtest/gtest.h>

#include "ConfigTestBytes.h"
#include "ConfigTestData.h"

using namespace ConfigTest;
using Zov::Platform::Archive;
using Zov::Platform::ArchiveCause;
using Zov::Platform::ArchiveException;
using Zov::Platform::InvalidArgumentException;

namespace {

// The visible name stays empty, so such a node is stored as NodeRecord(id, name, u"").
std::unique_ptr<CZovKVTConfigParamBase> Node(int64_t id, std::u16string name) {
    auto node = std::make_unique<CZovKVTConfigParamBase>();
    node->SetId(id);
    node->SetName(std::move(name));
    return node;
}

std::unique_ptr<CZovKVTConfigRequestEx> Request(int64_t id, std::u16string odxId) {
    auto request = std::make_unique<CZovKVTConfigRequestEx>();
    request->SetId(id);
    request->SetODXId(std::move(odxId));
    return request;
}

std::unique_ptr<CZovKVTConfigResponseEx> Response(int64_t id, std::u16string odxId, std::u16string visible = {}) {
    auto response = std::make_unique<CZovKVTConfigResponseEx>();
    response->SetId(id);
    response->SetODXId(std::move(odxId));
    response->SetNameVisible(std::move(visible));
    return response;
}

// A service with a request (one parameter) and two responses.
std::unique_ptr<CZovKVTConfigServiceEx> Service(int64_t id, std::u16string odxId) {
    auto service = std::make_unique<CZovKVTConfigServiceEx>();
    service->SetId(id);
    service->SetODXId(std::move(odxId));
    service->SetNet(2);
    // Ids count up from the service's own: Service(100, ...) has request 101, parameter 102 and
    // responses 103 and 104. Later tests look these numbers up, and two services need ids at least
    // five apart to stay distinct.
    auto request = Request(id + 1, u"Rq");
    request->SetParam(Node(id + 2, u"p"), u"P");
    service->SetRequest(std::move(request));
    service->AddResponse(Response(id + 3, u"Pos", u"Positive"));
    service->AddResponse(Response(id + 4, u"Neg", u"Negative"));
    return service;
}

// Gives None when the action finishes normally. An exception of another type is not caught here
// and fails the calling test.
template <class F>
ArchiveCause CauseOf(F action) {
    try {
        action();
    } catch (const ArchiveException& e) {
        return e.Cause();
    }
    return ArchiveCause::None;
}

}  // namespace

TEST(ConfigPage, PrioritiesAndGoldenRecord) {
    CZovKVTConfigPage page;
    page.AddPrio(5);
    // Four different bytes make the byte order visible: the record must hold 04 03 02 01.
    page.AddPrio(0x01020304);
    page.AddPrio(9);
    // Removes the 9 and leaves two entries. The next call, with 7, lies past the end and changes
    // nothing.
    page.RemovePrioByIndex(2);
    page.RemovePrioByIndex(7);
    EXPECT_EQ(page.GetPrioCount(), 2);
    EXPECT_EQ(page.GetPrioByIndex(1), 0x01020304u);
    // An index past the end reads as 0, which a stored priority of 0 would give as well; a
    // negative index throws instead.
    EXPECT_EQ(page.GetPrioByIndex(2), 0u);
    EXPECT_THROW(page.GetPrioByIndex(-1), InvalidArgumentException);
    EXPECT_THROW(page.RemovePrioByIndex(-1), InvalidArgumentException);

    const Bytes expected = Cat({NewClass("CZovKVTConfigPage"), Count(2), U32(5), U32(0x01020304)});
    EXPECT_EQ(StoreObject(page), expected);
    auto back = LoadObject<CZovKVTConfigPage>(expected);
    EXPECT_EQ(back->GetPrioCount(), 2);
    EXPECT_EQ(back->GetPrioByIndex(0), 5u);
}

TEST(ConfigRequest, GoldenRecordWithoutVisibleName) {
    auto request = Request(0x11, u"Req");
    // Set on purpose although the record has no room for it: the expected string list holds the
    // ODX id alone, and the loaded request has an empty visible name.
    request->SetNameVisible(u"not stored");
    request->SetParam(Node(0x12, u"p"), u"P");
    // The root struct is written in place, as a bare node record with id 0 and no class tag,
    // followed by the count of its children. Each child comes as its key and then a tagged object,
    // so the key "P" and the node's own name "p" are separate strings.
    const Bytes expected = Cat({NewClass("CZovKVTConfigRequestEx"), I64(0x11), Strings({u"Req"}),
                                NodeRecord(0, u"", u""), Count(1), Str(u"P"), NewClass("CZovKVTConfigParamBase"),
                                NodeRecord(0x12, u"p", u"")});
    EXPECT_EQ(StoreObject(*request), expected);

    auto back = LoadObject<CZovKVTConfigRequestEx>(expected);
    EXPECT_EQ(back->GetId(), 0x11);
    EXPECT_EQ(back->GetODXId(), u"Req");
    EXPECT_EQ(back->GetNameVisible(), u"");
    // Parent links are not in the bytes, so loading has to set them at both levels: request to
    // root, and root to parameter.
    EXPECT_EQ(back->GetParams()->GetParent(), back.get());
    EXPECT_EQ(back->GetParam(u"P")->GetParent(), back->GetParams());
    EXPECT_EQ(back->GetParamCount(), 1);
}

TEST(ConfigResponse, GoldenRecordWithVisibleNameButNoNegativeFlag) {
    auto response = Response(0x21, u"Resp", u"Shown");
    // The flag is raised before storing, but no byte of the record carries it, so the loaded
    // response reports false, as a new one does.
    response->SetNegResponse(true);
    const Bytes expected = Cat({NewClass("CZovKVTConfigResponseEx"), I64(0x21), Strings({u"Resp", u"Shown"}),
                                NodeRecord(0, u"", u""), Count(0)});
    EXPECT_EQ(StoreObject(*response), expected);
    auto back = LoadObject<CZovKVTConfigResponseEx>(expected);
    EXPECT_EQ(back->GetNameVisible(), u"Shown");
    EXPECT_FALSE(back->GetNegResponse());
    EXPECT_FALSE(CZovKVTConfigResponseEx().GetNegResponse());

    // A response needs both strings; a request one.
    EXPECT_THROW(LoadObject<CZovKVTConfigResponseEx>(
                     Cat({NewClass("CZovKVTConfigResponseEx"), I64(1), Strings({u"only"}), NodeRecord(0, u"", u""),
                          Count(0)})),
                 InvalidArgumentException);
    EXPECT_THROW(LoadObject<CZovKVTConfigRequestEx>(Cat({NewClass("CZovKVTConfigRequestEx"), I64(1), Strings({}),
                                                         NodeRecord(0, u"", u""), Count(0)})),
                 InvalidArgumentException);
}

TEST(ConfigRequest, ParameterOperationsActOnTheRoot) {
    CZovKVTConfigRequestEx request;
    // A new request already has its root struct, linked to the request, so parameters can be added
    // without calling SetParams first.
    ASSERT_NE(request.GetParams(), nullptr);
    EXPECT_EQ(request.GetParams()->GetParent(), &request);
    request.SetParam(Node(1, u"a"), u"A");
    request.SetParam(Node(2, u"b"), u"B");
    EXPECT_EQ(request.GetParam(0)->GetName(), u"a");
    // The parent of a parameter is the root struct, not the request that SetParam was called on.
    EXPECT_EQ(request.GetParam(u"B")->GetParent(), request.GetParams());
    std::vector<CZovKVTConfigParamBase*> params;
    request.GetParams(params);
    EXPECT_EQ(params.size(), 2u);
    request.RemoveParam(u"A");
    EXPECT_EQ(request.GetParamCount(), 1);

    CZovKVTConfigParamStruct* before = request.GetParams();
    // Null is ignored and the old root stays. Code that dereferences GetParams unchecked, such as
    // AddRequest in ConfigSubtree.h, depends on a root being there.
    request.SetParams(nullptr);
    EXPECT_EQ(request.GetParams(), before);
    auto root = std::make_unique<CZovKVTConfigParamStruct>();
    CZovKVTConfigParamStruct* rootRaw = root.get();
    // The new root replaces the old one together with its remaining parameter "B", so the count
    // drops from 1 to 0, and the request becomes the parent of the new root.
    request.SetParams(std::move(root));
    EXPECT_EQ(request.GetParams(), rootRaw);
    EXPECT_EQ(rootRaw->GetParent(), &request);
    EXPECT_EQ(request.GetParamCount(), 0);
    // Nothing is left to remove here; the call just has to cope with an empty root.
    request.RemoveParams();
}

// Classes and objects draw their numbers from one counter, in order of appearance. The tag of the
// second response therefore depends on all that is written before it: one more tagged object ahead
// of the responses would shift KnownClass(5). Root structs carry no tag and take no number.
TEST(ConfigService, GoldenRecord) {
    auto service = std::make_unique<CZovKVTConfigServiceEx>();
    service->SetId(0x31);
    service->SetNet(3);
    service->SetODXId(u"Svc");
    service->SetRequest(Request(0x32, u"Rq"));
    service->AddResponse(Response(0x33, u"R1", u"V1"));
    service->AddResponse(Response(0x34, u"R2", u"V2"));
    // Classes: service 1, object 2; request class 3, object 4; response class 5, objects 6 and 7.
    const Bytes expected =
        Cat({NewClass("CZovKVTConfigServiceEx"), I64(0x31), U32(3), Strings({u"Svc"}),              //
             Count(1), NewClass("CZovKVTConfigRequestEx"), I64(0x32), Strings({u"Rq"}), NodeRecord(0, u"", u""),
             Count(0),                                                                                //
             Count(2), NewClass("CZovKVTConfigResponseEx"), I64(0x33), Strings({u"R1", u"V1"}),
             NodeRecord(0, u"", u""), Count(0),  //
             KnownClass(5), I64(0x34), Strings({u"R2", u"V2"}), NodeRecord(0, u"", u""), Count(0)});
    EXPECT_EQ(StoreObject(*service), expected);

    auto back = LoadObject<CZovKVTConfigServiceEx>(expected);
    EXPECT_EQ(back->GetId(), 0x31);
    EXPECT_EQ(back->GetNet(), 3u);
    EXPECT_EQ(back->GetODXId(), u"Svc");
    ASSERT_NE(back->GetRequest(), nullptr);
    EXPECT_EQ(back->GetRequest()->GetParent(), back.get());
    EXPECT_EQ(back->GetRequest()->GetParams()->GetParent(), back->GetRequest());
    ASSERT_EQ(back->GetResponseCount(), 2);
    EXPECT_EQ(back->GetResponseByIndex(1)->GetParent(), back.get());
    // Despite its name, the lookup compares ODX ids, not visible names (R2 is shown as V2), and it
    // is case-sensitive.
    EXPECT_EQ(back->GetResponseByName(u"R2"), back->GetResponseByIndex(1));
    EXPECT_EQ(back->GetResponseByName(u"r2"), nullptr);
}

TEST(ConfigService, RequestArrayEdgeCases) {
    // The part of the record ahead of the request array, shared by the cases below. With the
    // service class as 1 and the service as 2, the request class becomes 3, which is why the
    // second request can use KnownClass(3).
    const Bytes head = Cat({NewClass("CZovKVTConfigServiceEx"), I64(1), U32(0), Strings({u"S"})});
    const Bytes request = Cat({NewClass("CZovKVTConfigRequestEx"), I64(2), Strings({u"Rq"}), NodeRecord(0, u"", u""),
                               Count(0)});
    // No request: invalid argument.
    EXPECT_THROW(LoadObject<CZovKVTConfigServiceEx>(Cat({head, Count(0), Count(0)})), InvalidArgumentException);
    // Two requests: the first is kept.
    auto two = LoadObject<CZovKVTConfigServiceEx>(
        Cat({head, Count(2), request, KnownClass(3), I64(9), Strings({u"Other"}), NodeRecord(0, u"", u""), Count(0),
             Count(0)}));
    // The extra request is dropped but still has to be read to its end, or the response count
    // behind it would be taken from the wrong place.
    EXPECT_EQ(two->GetRequest()->GetODXId(), u"Rq");
    // A null request element leaves the service without a request, and it stores back that way.
    auto none = LoadObject<CZovKVTConfigServiceEx>(Cat({head, Count(1), kNull, Count(0)}));
    EXPECT_EQ(none->GetRequest(), nullptr);
    // A missing request is written as an array of one null, not as an empty array. Count(0) here
    // would produce a record that loading refuses, as the first case shows.
    EXPECT_EQ(StoreObject(*none), Cat({head, Count(1), kNull, Count(0)}));
    // A null response or an object of another class is refused.
    EXPECT_EQ(CauseOf([&] { LoadObject<CZovKVTConfigServiceEx>(Cat({head, Count(1), request, Count(1), kNull})); }),
              ArchiveCause::BadClass);
    // CZovKVTConfigPage is a class the archive can load elsewhere, so this checks that the type is
    // tested against what the response array accepts, not merely that the name is known.
    EXPECT_EQ(CauseOf([&] {
                  LoadObject<CZovKVTConfigServiceEx>(
                      Cat({head, Count(1), request, Count(1), NewClass("CZovKVTConfigPage"), Count(0)}));
              }),
              ArchiveCause::BadClass);
}

TEST(ConfigService, SetRequestAddResponseAndIndexes) {
    CZovKVTConfigServiceEx service;
    EXPECT_EQ(service.GetRequest(), nullptr);
    auto first = Request(1, u"a");
    first->SetParam(Node(5, u"x"), u"X");
    service.SetRequest(std::move(first));
    // Replaces the first request along with its parameter; a service holds one request at a time.
    service.SetRequest(Request(2, u"b"));
    EXPECT_EQ(service.GetRequest()->GetId(), 2);
    EXPECT_EQ(service.GetRequest()->GetParent(), &service);
    // Null is refused and does not clear the request.
    EXPECT_THROW(service.SetRequest(nullptr), InvalidArgumentException);
    EXPECT_THROW(service.AddResponse(nullptr), InvalidArgumentException);

    service.AddResponse(Response(3, u"r"));
    // Two responses may share an ODX id. Both are kept, and the lookup by name returns the one
    // added first, id 3.
    service.AddResponse(Response(4, u"r"));
    EXPECT_EQ(service.GetResponseByIndex(0)->GetParent(), &service);
    EXPECT_EQ(service.GetResponseByName(u"r")->GetId(), 3);
    EXPECT_EQ(service.GetResponseByIndex(2), nullptr);
    EXPECT_THROW(service.GetResponseByIndex(-1), InvalidArgumentException);
    EXPECT_THROW(service.RemoveResponseByIndex(-1), InvalidArgumentException);
    // Index 2 is past the end and removes nothing. Removing index 0 afterwards takes out id 3, so
    // id 4 moves down to index 0.
    service.RemoveResponseByIndex(2);
    service.RemoveResponseByIndex(0);
    ASSERT_EQ(service.GetResponseCount(), 1);
    EXPECT_EQ(service.GetResponseByIndex(0)->GetId(), 4);
}

TEST(ConfigService, CloneCopiesRequestResponsesIdAndTemporaryData) {
    // Declared ahead of the objects that own counting data, so it is destroyed after them: each
    // CountingData writes to this counter in its destructor.
    int alive = 0;
    CZovKVTConfigOdxEx odx;
    odx.AddService(Service(100, u"S"));
    CZovKVTConfigServiceEx* source = odx.GetServiceByIndex(0);
    // Neither this flag nor the request's visible name is part of the archive record. Finding both
    // in the copy shows that Clone carries over more than a store and load would.
    source->GetResponseByIndex(1)->SetNegResponse(true);
    source->GetRequest()->SetNameVisible(u"Shown");
    source->AddTempData(MakeTempData(&alive, 4, 44));

    auto copy = source->Clone();
    EXPECT_EQ(copy->GetId(), 100);
    EXPECT_EQ(copy->GetNet(), 2u);
    EXPECT_EQ(copy->GetODXId(), u"S");
    // The copy takes over the parent pointer of its source, although the ODX entry does not list
    // it among its services. Its own children point to the copy, not to the source.
    EXPECT_EQ(copy->GetParent(), &odx);
    ASSERT_NE(copy->GetRequest(), nullptr);
    EXPECT_NE(copy->GetRequest(), source->GetRequest());
    EXPECT_EQ(copy->GetRequest()->GetParent(), copy.get());
    EXPECT_EQ(copy->GetRequest()->GetNameVisible(), u"Shown");
    EXPECT_EQ(copy->GetRequest()->GetParams()->GetParent(), copy->GetRequest());
    EXPECT_EQ(copy->GetRequest()->GetParam(u"P")->GetId(), 102);
    ASSERT_EQ(copy->GetResponseCount(), 2);
    EXPECT_EQ(copy->GetResponseByIndex(0)->GetParent(), copy.get());
    EXPECT_TRUE(copy->GetResponseByIndex(1)->GetNegResponse());
    EXPECT_EQ(copy->GetResponseByIndex(0)->GetNameVisible(), u"Positive");
    ASSERT_EQ(copy->GetTempDataCount(), 1u);
    EXPECT_EQ(copy->GetTempDataByIndex(0)->GetType(), 4u);
    // One counting object belongs to the source and one to the copy, so temporary data is
    // duplicated, not shared.
    EXPECT_EQ(alive, 2);

    // Assignment replaces what the target held.
    CZovKVTConfigServiceEx target;
    target.AddResponse(Response(1, u"gone"));
    target = *source;
    // The two responses of the source stand alone; the one added before the assignment is gone.
    // Had assignment appended, the count would be 3.
    EXPECT_EQ(target.GetResponseCount(), 2);
    EXPECT_EQ(target.GetResponseByIndex(0)->GetParent(), &target);
    // Source, copy and target now hold one counting object each.
    EXPECT_EQ(alive, 3);

    // A source without a request gives a copy without one.
    CZovKVTConfigServiceEx bare;
    EXPECT_EQ(bare.Clone()->GetRequest(), nullptr);
}

TEST(ConfigOdx, ListsAndLookups) {
    CZovKVTConfigOdxEx odx;
    odx.AddComparam(u"CP_A");
    // Repeated texts are kept here, in contrast to CZovKVTConfigODX, whose adders skip them.
    odx.AddComparam(u"CP_A");
    odx.AddEcuVariant(u"V1");
    EXPECT_EQ(odx.GetComparamCount(), 2);
    EXPECT_EQ(odx.GetComparamByIndex(1), u"CP_A");
    // Past the end the text getters return an empty string, while GetServiceByIndex returns null.
    EXPECT_EQ(odx.GetComparamByIndex(2), u"");
    EXPECT_EQ(odx.GetEcuVariantByIndex(0), u"V1");
    EXPECT_EQ(odx.GetEcuVariantByIndex(1), u"");
    // No entry has index 5, so the list is unchanged; removing index 0 then leaves one of the two
    // equal texts.
    odx.RemoveComparamByIndex(5);
    odx.RemoveComparamByIndex(0);
    odx.RemoveEcuVariantByIndex(0);
    EXPECT_EQ(odx.GetComparamCount(), 1);
    EXPECT_EQ(odx.GetEcuVariantCount(), 0);
    // Every getter and remover taking an index must reject a negative one, whatever the list
    // holds; the service list is still empty at this point.
    for (auto op : std::initializer_list<std::function<void()>>{
             [&] { odx.GetComparamByIndex(-1); }, [&] { odx.RemoveComparamByIndex(-1); },
             [&] { odx.GetEcuVariantByIndex(-1); }, [&] { odx.RemoveEcuVariantByIndex(-1); },
             [&] { odx.GetServiceByIndex(-1); }, [&] { odx.RemoveServiceByIndex(-1); }})
        EXPECT_THROW(op(), InvalidArgumentException);

    odx.AddService(Service(10, u"Read"));
    odx.AddService(Service(20, u"Read"));
    EXPECT_EQ(odx.GetServiceByIndex(1)->GetParent(), &odx);
    // Of two services with the same ODX id the earlier one is found, and case matters.
    EXPECT_EQ(odx.GetServiceByName(u"Read")->GetId(), 10);
    EXPECT_EQ(odx.GetServiceByName(u"read"), nullptr);
    EXPECT_EQ(odx.GetServiceByIndex(2), nullptr);
    odx.RemoveServiceByIndex(0);
    EXPECT_EQ(odx.GetServiceByIndex(0)->GetId(), 20);
    EXPECT_THROW(odx.AddService(nullptr), InvalidArgumentException);
}

TEST(ConfigOdx, GoldenRecordAndLoadingRestoresLinks) {
    CZovKVTConfigOdxEx odx;
    odx.SetId(77);
    odx.SetFileName(u"a.odx");
    odx.AddComparam(u"C");
    odx.AddEcuVariant(u"E");
    auto service = std::make_unique<CZovKVTConfigServiceEx>();
    service->SetId(5);
    service->SetODXId(u"S");
    service->SetRequest(Request(6, u"Q"));
    odx.AddService(std::move(service));
    // Order of the record: file name, comparams, ECU variants, then the tagged services. The last
    // two zero counts are the request's parameters and the service's responses.
    const Bytes expected = Cat({NewClass("CZovKVTConfigOdxEx"), Strings({u"a.odx"}), Strings({u"C"}),
                                Strings({u"E"}), Count(1), NewClass("CZovKVTConfigServiceEx"), I64(5), U32(0),
                                Strings({u"S"}), Count(1), NewClass("CZovKVTConfigRequestEx"), I64(6),
                                Strings({u"Q"}), NodeRecord(0, u"", u""), Count(0), Count(0)});
    EXPECT_EQ(StoreObject(odx), expected);

    auto back = LoadObject<CZovKVTConfigOdxEx>(expected);
    EXPECT_EQ(back->GetId(), 0);  // not stored
    EXPECT_EQ(back->GetFileName(), u"a.odx");
    EXPECT_EQ(back->GetComparamByIndex(0), u"C");
    EXPECT_EQ(back->GetEcuVariantByIndex(0), u"E");
    ASSERT_EQ(back->GetServiceCount(), 1);
    EXPECT_EQ(back->GetServiceByIndex(0)->GetParent(), back.get());

    // Loading into an entry replaces its lists and keeps its id.
    CZovKVTConfigOdxEx target;
    target.SetId(9);
    target.AddComparam(u"old");
    target.AddService(Service(1, u"old"));
    // Serialize reads only the body, since the class tag is consumed by the object reader. The tag
    // is therefore cut off: 6 bytes of header plus the 18 characters of the name, 24 bytes in all.
    // No KnownClass number occurs in the rest, so nothing refers to the missing tag.
    Archive in(Bytes(expected.begin() + ptrdiff_t(NewClass("CZovKVTConfigOdxEx").size()), expected.end()));
    target.Serialize(in);
    EXPECT_EQ(target.GetId(), 9);
    EXPECT_EQ(target.GetComparamCount(), 1);
    EXPECT_EQ(target.GetServiceCount(), 1);
    EXPECT_EQ(target.GetServiceByIndex(0)->GetODXId(), u"S");
    EXPECT_THROW(LoadObject<CZovKVTConfigOdxEx>(Cat({NewClass("CZovKVTConfigOdxEx"), Strings({})})),
                 InvalidArgumentException);
}

TEST(ConfigOdx, CreatePtrMapRegistersEverything) {
    CZovKVTConfigOdxEx odx;
    odx.AddService(Service(10, u"A"));
    // Starting at 0 shows that zero is an ordinary key. The ids 0 to 4 do not meet the 10 to 14 of
    // the first service, so no entry replaces another.
    odx.AddService(Service(0, u"B"));  // ids 0, 1, 2, 3, 4
    CZovKVTConfigServiceMap services;
    CZovKVTConfigRequestMap requests;
    CZovKVTConfigResponseMap responses;
    CZovKVTConfigParamMap params;
    odx.CreatePtrMap(services, requests, responses, params);
    EXPECT_EQ(services.Size(), 2u);
    // Find returns a pointer to the mapped value, or null for an unknown id, so it is checked
    // before being dereferenced.
    ASSERT_NE(services.Find(0), nullptr);
    EXPECT_EQ((*services.Find(0))->GetODXId(), u"B");
    EXPECT_EQ((*requests.Find(11))->GetParent(), odx.GetServiceByIndex(0));
    EXPECT_NE(requests.Find(1), nullptr);
    EXPECT_EQ(responses.Size(), 4u);
    EXPECT_EQ((*responses.Find(14))->GetODXId(), u"Neg");
    // Only parameters 2 and 12 are counted. The root structs of requests and responses have id 0
    // and are not registered; otherwise key 0 would be present as a third entry.
    EXPECT_EQ(params.Size(), 2u);
    EXPECT_EQ((*params.Find(12))->GetName(), u"p");
}

TEST(ConfigCorruptArchive, EveryPrefixOfAnOdxEntryIsEndOfFileAndFlippedBytesNeverCrash) {
    CZovKVTConfigOdxEx odx;
    odx.SetFileName(u"file.odx");
    odx.AddComparam(u"CP");
    odx.AddService(Service(10, u"A"));
    // A table row inside a field item inside a field gives the first response a nested tree, so
    // the cuts and changes below also hit the loaders of those classes.
    auto field = std::make_unique<CZovKVTConfigParamField>();
    auto item = std::make_unique<CZovKVTConfigParamFieldItem>();
    item->SetParam(std::make_unique<CZovKVTConfigParamTableRow>(), u"T");
    field->SetParam(std::move(item), u"0");
    odx.GetServiceByIndex(0)->GetResponseByIndex(0)->SetParam(std::move(field), u"F");
    const Bytes bytes = StoreObject(odx);

    // Stops one byte short of the full record, which is the one length that loads. Length 0 is
    // included.
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_EQ(CauseOf([&] { LoadObject<CZovKVTConfigOdxEx>(Bytes(bytes.begin(), bytes.begin() + size)); }),
                  ArchiveCause::EndOfFile)
            << size;

    // Every single-byte change either loads or raises one of the two exceptions.
    for (size_t at = 0; at < bytes.size(); ++at) {
        // Zero and 0xFF push counts and lengths to their extremes, the XOR changes the lowest bit,
        // and 0x80 can turn the high byte of a tag into a class reference. A value may equal the
        // original byte; the entry then simply loads.
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(bytes[at] ^ 0x01), uint8_t(0x80)}) {
            Bytes changed = bytes;
            changed[at] = value;
            try {
                // LoadObject is not used because it expects all bytes to be consumed. A changed
                // count can load without error and still leave bytes over, which is allowed here.
                Archive in(changed);
                in.ReadObjectOf<CZovKVTConfigOdxEx>();
            } catch (const ArchiveException&) {
            } catch (const InvalidArgumentException&) {
            }
        }
    }
}
