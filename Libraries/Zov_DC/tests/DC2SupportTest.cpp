// Service configuration against the mirror, with a scripted runtime end that records the
// structure batches and answers suggestions (703) as each test tells it.
#include "ConfiguredServiceBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

using namespace Zov::DC;
using namespace Zov::DC;
using namespace DcTest;

namespace {

// Ids of responses and of what lies below them count up from here, the first being n + 1, while
// file, service and request entries count from 1. The expected tables below rely on the two ranges
// staying apart.
constexpr int64_t n = IDC2SupportImpl::kFirstLastIdServer;

// Overrides just the two exchanges that configuration uses, so no socket is needed. Each call is
// recorded before a scripted failure is thrown, which lets a test look at what was sent even when
// the exchange failed.
class ScriptedRuntime : public CCommunicationChannel {
  public:
    void SendOdxStructureCount(const CMessageOdxStructureCount* m) override {
        batches.push_back(m->structures);
        if (failBatch) throw CExceptionTimeout();
    }
    std::unique_ptr<CMessageUseOdxStructure> SuggestOdxStructure(const CMessageSuggestOdxStructure* m) override {
        suggestions.push_back(*m);
        if (failSuggestion) throw CExceptionTimeout();
        auto use = std::make_unique<CMessageUseOdxStructure>();
        use->id = answer(*m);
        return use;
    }

    std::vector<std::vector<CMessageOdxStructure>> batches;
    std::vector<CMessageSuggestOdxStructure> suggestions;
    // By default the runtime agrees to the suggested id. A test replaces this to answer another
    // id, or 0 for a refusal.
    std::function<int64_t(const CMessageSuggestOdxStructure&)> answer = [](const auto& s) { return s.id; };
    bool failBatch = false;
    bool failSuggestion = false;
};

std::vector<Entry> Entries(const std::vector<CMessageOdxStructure>& batch) {
    std::vector<Entry> out;
    for (const auto& s : batch) out.push_back(EntryOf(s));
    return out;
}

// The mirror lives as long as the test, so a second Execute in one test meets the entries the
// first one filed. That is how the tests tell a new service from a known one.
class DC2Configuration : public ::testing::Test {
  protected:
    // Runs the service once, with priority, cycle interval and cache time 0. A null result means
    // that the execution was aborted.
    std::unique_ptr<CMessageServiceCount> Execute(IServiceConfigured* service, bool skip = false) {
        return dc2->ExecuteServiceCore(service, 1, 0, 0, 0, &runtime, skip, true, nullptr);
    }
    const CZovKVTConfigServiceEx* MirrorService(int64_t id) { return dc2->GetConfigFile()->GetServiceById(id); }

    ComPtr<CDC2Support> dc2 = ComPtr<CDC2Support>::Attach(CreateDC2SupportObject());
    ScriptedRuntime runtime;
};

// The smallest service with a value on both sides: P with 12 in the request, Q with 34 in the
// positive response A.
ComPtr<IServiceConfigured> ServiceS() {
    return Configured(u"S", Struct(u"R", {Value(u"P", u"12")}),
                      {Response(CreateResponsePosObject, u"A", Struct(u"AS", {Value(u"Q", u"34")}))});
}

TEST_F(DC2Configuration, NewServiceIsAnnouncedInOneBatchAndNamedByItsIds) {
    const auto service = ServiceS();
    const auto message = Execute(service.Get());
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(runtime.batches.size(), 1u);
    EXPECT_TRUE(runtime.suggestions.empty());
    // Each row is type, parent id, id, name and item index. The request side takes 1 to 5: file,
    // service, request, its structure, P. Response A hangs from service 2, not from the request,
    // and starts the other range: A is n + 1, its structure n + 2, Q n + 3. Parents come before
    // their children.
    const std::vector<Entry> expected{{1, 0, 1, u"F.odx", u""},     {2, 1, 2, u"S", u""},
                                      {3, 2, 3, u"R", u""},         {6, 3, 4, u"R", u""},
                                      {5, 4, 5, u"P", u""},         {13, 2, n + 1, u"A", u""},
                                      {6, n + 1, n + 2, u"AS", u""}, {5, n + 2, n + 3, u"Q", u""}};
    EXPECT_EQ(Entries(runtime.batches[0]), expected);
    ASSERT_EQ(message->services.size(), 1u);
    const CMessageStandardServiceEx& request = message->services[0];
    EXPECT_EQ(request.serviceId, 2);
    // Only values become data items: the request side filed a request, a structure and P, but P
    // alone is sent. The response side's values go separately, in secondData.
    ASSERT_EQ(request.data.size(), 1u);
    EXPECT_EQ(request.data[0].id, 5);
    EXPECT_EQ(request.data[0].value, u"12");
    ASSERT_EQ(request.secondData.size(), 1u);
    EXPECT_EQ(request.secondData[0].id, n + 3);
    EXPECT_EQ(request.secondData[0].value, u"34");
    // The mirror finds what it announced under the same ids.
    EXPECT_EQ(dc2->GetConfigFile()->GetParamById(n + 3)->GetName(), u"Q");

    // Once the service is in the mirror, an execution announces nothing.
    const auto again = Execute(service.Get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(runtime.batches.size(), 1u);
    EXPECT_TRUE(runtime.suggestions.empty());
    EXPECT_EQ(again->services[0].serviceId, 2);
    EXPECT_EQ(again->services[0].data[0].id, 5);
    EXPECT_EQ(again->services[0].secondData[0].id, n + 3);
}

// A response added to a known service is asked for: the runtime's answer decides its id, and an
// answer the mirror cannot use stops the execution without filing anything under it.
TEST_F(DC2Configuration, ResponseOfAKnownServiceTakesTheIdTheRuntimeAnswers) {
    struct Case {
        const char* what;
        // Gives the id the runtime answers for a suggestion; failExchange makes the exchange throw
        // instead, so the answer is then never asked for.
        std::function<int64_t(const CMessageSuggestOdxStructure&)> answer;
        bool failExchange;
        bool executes;
    };
    const Case cases[] = {
        {"fresh ids", [](const auto& s) { return s.id + 0x100; }, false, true},
        {"refused", [](const auto&) { return int64_t(0); }, false, false},
        {"id of the service entry", [](const auto&) { return int64_t(2); }, false, false},
        {"exchange fails", [](const auto& s) { return s.id; }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a mirror that has not seen the service. Otherwise the ids would go on
        // from the case before and the expected n + 4 would not hold.
        dc2 = ComPtr<CDC2Support>::Attach(CreateDC2SupportObject());
        // This local hides the fixture's runtime, so that every case starts with empty records.
        // Execute would still use the fixture's, hence the lambda below.
        ScriptedRuntime runtime;
        const auto execute = [&](IServiceConfigured* s) {
            return dc2->ExecuteServiceCore(s, 1, 0, 0, 0, &runtime, false, true, nullptr);
        };
        const auto service = ServiceS();
        ASSERT_NE(execute(service.Get()), nullptr);
        service->AddResponse(Response(CreateResponseNegObject, u"B", Struct(u"BS", {Value(u"NRC", u"")})).Get());
        runtime.answer = c.answer;
        runtime.failSuggestion = c.failExchange;
        const auto message = execute(service.Get());
        ASSERT_FALSE(runtime.suggestions.empty());
        const CMessageSuggestOdxStructure& first = runtime.suggestions[0];
        // The first execution used n + 1 to n + 3 for A, its structure and Q, so B is suggested as
        // n + 4 under service 2.
        EXPECT_EQ(EntryOf(first), Entry(14, 2, n + 4, u"B", u""));
        EXPECT_EQ(runtime.batches.size(), 1u);  // nothing new goes by batch
        const CZovKVTConfigServiceEx* mirrored = MirrorService(2);
        if (!c.executes) {
            EXPECT_EQ(message, nullptr);
            // Only A is left: the response the runtime did not settle was not filed.
            EXPECT_EQ(mirrored->GetResponseCount(), 1);
            continue;
        }
        ASSERT_NE(message, nullptr);
        ASSERT_EQ(runtime.suggestions.size(), 3u);  // B, its structure, NRC
        // B was suggested as n + 4 and answered with n + 4 + 0x100, and its structure already
        // names that answer as its parent. The structure's own suggestion is n + 5, so suggestions
        // go on counting from the last suggestion, not from the answer.
        EXPECT_EQ(EntryOf(runtime.suggestions[1]), Entry(6, n + 4 + 0x100, n + 5, u"BS", u""));
        const CZovKVTConfigResponseEx* b = dc2->GetConfigFile()->GetResponseById(n + 4 + 0x100);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetODXId(), u"B");
        EXPECT_TRUE(b->GetNegResponse());
        const auto& data = message->services[0].secondData;
        ASSERT_EQ(data.size(), 2u);
        // Item 0 is Q of response A. Item 1 is NRC, suggested as n + 6 and sent under the id
        // answered for it.
        EXPECT_EQ(data[1].id, n + 6 + 0x100);
    }
}

// The runtime places a request value by its node's name: parameters of one short name under one
// parent are one entry, and each brings its value under that entry's id.
TEST_F(DC2Configuration, ParametersOfOneShortNameAreOneEntry) {
    const auto service = Configured(u"S", Struct(u"R", {Value(u"X", u"1"), Value(u"X", u"2"), Value(u"Y", u"3")}), {});
    const auto message = Execute(service.Get());
    ASSERT_NE(message, nullptr);
    const auto& data = message->services[0].data;
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].id, data[1].id);
    EXPECT_NE(data[0].id, data[2].id);
    EXPECT_EQ(data[0].value, u"1");
    EXPECT_EQ(data[1].value, u"2");
    ASSERT_EQ(runtime.batches.size(), 1u);
    // The second X uses up no id: X is 5 and Y follows with 6, although three values are sent.
    const std::vector<Entry> expected{{1, 0, 1, u"F.odx", u""}, {2, 1, 2, u"S", u""}, {3, 2, 3, u"R", u""},
                                      {6, 3, 4, u"R", u""},     {5, 4, 5, u"X", u""}, {5, 4, 6, u"Y", u""}};
    EXPECT_EQ(Entries(runtime.batches[0]), expected);
    EXPECT_EQ(dc2->GetConfigFile()->GetParamById(data[1].id)->GetName(), u"X");
}

// Two items of the same name, with index 0 and 1, go into both the request and a response. The
// request side gives each index an entry of its own; the response side has one entry without an
// index for both.
TEST_F(DC2Configuration, FieldItemsAreKeyedByIndexOnTheRequestSideOnly) {
    auto field = [] {
        auto made = Make(CreateParamFieldObject, u"Items");
        for (ULONG index : {0u, 1u}) {
            auto item = Structure(CreateParamFieldItemObject, u"Item", {Value(u"V", u"7")});
            item->SetIndex(index);
            made->AddFieldItem(item.Get());
        }
        return ComPtr<IParam>(made.Get());
    };
    const auto service = Configured(u"S", Struct(u"R", {field()}),
                                    {Response(CreateResponsePosObject, u"A", Struct(u"AS", {field()}))});
    ASSERT_NE(Execute(service.Get()), nullptr);
    std::vector<Entry> items;
    // Type 8 is a field item. The request's entries come before the response's in the batch, so
    // items 0 and 1 are the request's and item 2 is the response's.
    for (const auto& s : runtime.batches.at(0))
        if (s.entryType == 8) items.push_back(EntryOf(s));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(std::get<4>(items[0]), u"0");
    EXPECT_EQ(std::get<4>(items[1]), u"1");
    EXPECT_EQ(std::get<3>(items[1]), u"Item");
    EXPECT_EQ(std::get<4>(items[2]), u"");  // the response side's one item entry
}

TEST_F(DC2Configuration, FailedTableRowAbortsButLaterRowsAndEarlierEntriesAreStillAnnounced) {
    auto table = Make(CreateParamTableObject, u"T");
    auto row1 = Structure(CreateParamTableRowObject, u"Row1", {Value(u"A", u"1")});
    // A plain parameter has no converter, so this row fails, between two rows that can be
    // converted.
    auto row2 = Structure(CreateParamTableRowObject, u"Row2", {ComPtr<IParam>(Make(CreateParamObject, u"Bare").Get())});
    auto row3 = Structure(CreateParamTableRowObject, u"Row3", {Value(u"C", u"3")});
    for (auto* row : {row1.Get(), row2.Get(), row3.Get()}) table->AddParamTableRow(row);
    const auto service = Configured(u"S", Struct(u"R", {ComPtr<IParam>(table.Get())}), {});
    // The abort shows only in the missing message. The batch still goes out, and has to: an entry
    // the mirror holds is not announced again by a later execution.
    EXPECT_EQ(Execute(service.Get()), nullptr);
    ASSERT_EQ(runtime.batches.size(), 1u);
    std::vector<std::u16string> names;
    for (const auto& s : runtime.batches[0]) names.push_back(s.name);
    EXPECT_NE(std::find(names.begin(), names.end(), u"Row3"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), u"C"), names.end());
}

// File, service, request and structure take ids 1 to 4, the description 5 and its DTC 6. The DTC
// gets an entry but no data item; the single item sent belongs to the description and is empty.
TEST_F(DC2Configuration, DtcDescriptionSendsAnEmptyDataItemAfterItsDtcs) {
    auto desc = Make(CreateParamDTCDescObject, u"Dtcs");
    auto dtc = Make(CreateParamDTCObject, u"P0100");
    desc->AddParamDTC(dtc.Get());
    const auto service = Configured(u"S", Struct(u"R", {ComPtr<IParam>(desc.Get())}), {});
    const auto message = Execute(service.Get());
    ASSERT_NE(message, nullptr);
    const auto& batch = runtime.batches.at(0);
    // The size is unsigned, so size() - 2 would wrap around on a shorter batch.
    ASSERT_GE(batch.size(), 2u);
    EXPECT_EQ(EntryOf(batch[batch.size() - 2]), Entry(15, 4, 5, u"Dtcs", u""));
    EXPECT_EQ(EntryOf(batch.back()), Entry(11, 5, 6, u"P0100", u""));
    ASSERT_EQ(message->services[0].data.size(), 1u);
    EXPECT_EQ(message->services[0].data[0].id, 5);
    EXPECT_EQ(message->services[0].data[0].value, u"");
}

// A fetch of further answers names the service alone: request and responses are not read, so a
// request no converter takes does not matter.
TEST_F(DC2Configuration, SkippedStructuresBuildTheRequestFromFileAndServiceAlone) {
    struct Case {
        EServiceType type;
        uint32_t cacheTime;
        bool execute;
        int64_t flags;
    };
    // The flags add up bit by bit: 0x80 for execute, 0x20 for a cache time other than 0, and 0x04,
    // 0x08 or 0x10 for the types TRX, TX and RX. The first case is thus 0x80 + 0x20 + 0x08 = 0xA8.
    // A type outside these three sets no type bit, which leaves 0 in the last case.
    for (const Case& c : {Case{E_SERVICE_TX, 5, true, 0xA8}, Case{E_SERVICE_TRX, 0, false, 0x04},
                          Case{E_SERVICE_RX, 0, true, 0x90}, Case{EServiceType(7), 0, false, 0}}) {
        SCOPED_TRACE(c.flags);
        const auto service = Configured(u"S", Struct(u"R", {ComPtr<IParam>(Make(CreateParamObject, u"Bare").Get())}), {});
        service->SetType(c.type);
        service->SetNet(3);
        // Count, priority, interval and net all differ, so two of them swapped on the way into the
        // request would fail the comparison below.
        const auto message = dc2->ExecuteServiceCore(service.Get(), 4, 2, 250, c.cacheTime, &runtime, true, c.execute, nullptr);
        ASSERT_NE(message, nullptr);
        const CMessageStandardServiceEx& request = message->services.at(0);
        EXPECT_EQ(request.flags, c.flags);
        EXPECT_EQ(std::tie(request.count, request.priority, request.cycleInterval, request.cacheTime, request.net),
                  std::make_tuple(int64_t(4), int64_t(2), int64_t(250), int64_t(c.cacheTime), int64_t(3)));
        EXPECT_TRUE(request.data.empty());
    }
    EXPECT_EQ(runtime.batches.size(), 1u);  // file and service, once
}

// The entries are filed before the batch is sent, and the time-out does not take them back. The
// exception itself does not reach the caller, who gets a null message.
TEST_F(DC2Configuration, FailedBatchAbortsButTheMirrorKeepsItsEntries) {
    runtime.failBatch = true;
    const auto service = ServiceS();
    EXPECT_EQ(Execute(service.Get()), nullptr);
    EXPECT_NE(MirrorService(2), nullptr);
}

// Only a backslash counts as the separator already there: the runtime reads it as one, so
// "odx/\F.odx" names the same file as "odx/F.odx".
TEST(OdxFullFileName, JoinsWithOneBackslash) {
    struct Case {
        const char16_t* path;
        const char16_t* file;
        const char16_t* full;
    };
    // A backslash at the end of the path or at the start of the file name is used as it is, and
    // one is added where neither has it. A forward slash does not count, so "odx/" and "F.odx"
    // give "odx/\F.odx".
    for (const Case& c : {Case{u"odx", u"F.odx", u"odx\\F.odx"}, Case{u"odx\\", u"F.odx", u"odx\\F.odx"},
                          Case{u"odx", u"\\F.odx", u"odx\\F.odx"}, Case{u"C:\\odx\\", u"F.odx", u"C:\\odx\\F.odx"},
                          Case{u"/srv/odx", u"F.odx", u"/srv/odx\\F.odx"}, Case{u"odx/", u"F.odx", u"odx/\\F.odx"}})
        EXPECT_EQ(OdxFullFileName(c.path, c.file), c.full);
}

// "\F.odx" would name a file at the root, which the runtime refuses: without a path the file
// name stands alone.
TEST(OdxFullFileName, AnEmptyPathGivesTheFileNameAlone) {
    EXPECT_EQ(OdxFullFileName(u"", u"F.odx"), u"F.odx");
    EXPECT_EQ(OdxFullFileName(u"", u"sub\\F.odx"), u"sub\\F.odx");
}

// Channels of one connection execute at the same time on the one mirror.
TEST_F(DC2Configuration, ConcurrentExecutionsGiveEveryServiceItsOwnIds) {
    constexpr int kServices = 20;
    std::vector<int64_t> ids[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // The recording vectors have no lock, so each thread has a runtime end of its own; the
            // mirror is the one object both threads use. Each thread also writes only its own
            // element of ids, which is read after the joins.
            ScriptedRuntime own;
            for (int i = 0; i < kServices; ++i) {
                // Thread 0 makes SaA, SaB and so on, thread 1 SbA, SbB and so on, so no two
                // executions name the same service.
                const std::u16string name = u"S" + std::u16string(1, char16_t(u'a' + t)) + char16_t(u'A' + i);
                const auto service = Configured(name, Struct(u"R", {Value(u"P", u"1")}), {});
                const auto message = dc2->ExecuteServiceCore(service.Get(), 1, 0, 0, 0, &own, false, true, nullptr);
                // A failed execution adds no id, so it shows up as a set smaller than 40, just as
                // an id given twice does.
                if (message) ids[t].push_back(message->services[0].serviceId);
            }
        });
    for (auto& thread : threads) thread.join();
    std::set<int64_t> all(ids[0].begin(), ids[0].end());
    all.insert(ids[1].begin(), ids[1].end());
    EXPECT_EQ(all.size(), size_t(2 * kServices));
    // All 40 services name the same file, which must be filed once even when both threads bring it
    // first.
    EXPECT_EQ(dc2->GetConfigFile()->GetODXFileCount(), 1);
}

// A new entry's id is never 0 (the runtime's "refused") nor one the mirror holds already (here
// the runtime's own entries): two entries of one id would be taken for each other.
TEST_F(DC2Configuration, NewIdsPassOverZeroAndTheIdsTheMirrorHolds) {
    // Counting on from -1 would give 0, 1 and 2 next: the refusal, then the ids of the file and
    // the service entered below. The new entries must pass over all three.
    dc2->GetConfigFile()->SetLastIdClient(-1);
    CMessageOdxStructure file;
    file.entryType = 1;
    file.id = 1;
    file.name = u"G.odx";
    CMessageOdxStructure service;
    service.entryType = 2;
    service.parentId = 1;
    service.id = 2;
    service.name = u"T";
    dc2->AddEntry(&file);
    dc2->AddEntry(&service);
    const auto message = Execute(Configured(u"S", Struct(u"R", {Value(u"P", u"1")}), {}).Get());
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(runtime.batches.size(), 1u);
    std::set<int64_t> ids;
    for (const auto& entry : runtime.batches[0]) ids.insert(entry.id);
    // A set drops duplicates, so equal sizes mean that every entry of the batch has its own id.
    EXPECT_EQ(ids.size(), runtime.batches[0].size());
    for (int64_t held : {0, 1, 2}) EXPECT_EQ(ids.count(held), 0u) << held;
    EXPECT_EQ(MirrorService(2)->GetODXId(), u"T") << "the runtime's entry stays as it was";
}

// Entries that come from the runtime keep the runtime's ids. The service is given before the file
// it names as its parent and must still be found once that file has arrived.
TEST_F(DC2Configuration, RuntimeStructureEntriesEnterTheMirror) {
    CMessageOdxStructure file;
    file.entryType = 1;
    file.id = 0x10;
    file.name = u"G.odx";
    CMessageOdxStructure service;
    service.entryType = 2;
    service.parentId = 0x10;
    service.id = 0x11;
    service.name = u"T";
    dc2->AddEntry(&service);  // waits for its file
    dc2->AddEntry(&file);
    // A null entry is ignored and leaves the two entries before it in place.
    dc2->AddEntry(nullptr);
    EXPECT_EQ(MirrorService(0x11)->GetODXId(), u"T");
}

}  // namespace

namespace {

// Both hidden classes come from the server's class objects with their own interface.
TEST(DC2HiddenClasses, CreatedThroughTheServersClassObjects) {
    struct Case {
        CLSID clsid;
        IID iid;
    };
    for (const Case& c : {Case{MakeGuid("165B0A5C-FE87-4EEA-A661-2F4B3C4B5286"), IDC2Support::iid},
                          Case{MakeGuid("884FEE4F-82BB-419E-AF6B-8E075C7C828E"), IHeartBeatChannel::iid}}) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(c.clsid, IClassFactory::iid, reinterpret_cast<void**>(factory.Out())), S_OK);
        // The object is asked for by its own interface id but held as IDispatch, which works only
        // as long as both interfaces derive from IDispatch.
        ComPtr<IDispatch> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, c.iid, reinterpret_cast<void**>(object.Out())), S_OK);
        ASSERT_TRUE(object);
    }
}

}  // namespace
