// Decoding of the runtime's 200s into COM responses against a mirror filled with structure
// entries, and a scripted runtime end that answers structure requests (701) for ids the mirror
// lacks.
#include <Zov_DC/Computation.h>
#include <Zov_DC/DC2Support.h>
#include <Zov_DC/ParamDtc.h>
#include <Zov_DC/ParamMux.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/ParamValue.h>
#include <Zov_DC/Service.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace Zov::DC;
using namespace Zov::DC;

namespace {

// Answers 701 from a table of entries per id and counts the requests.
class StructureServer : public CCommunicationChannel {
  public:
    std::unique_ptr<CMessageOdxStructureCount> RequestOdxStructure(const CMessageRequestOdxStructure* m) override {
        // The id is recorded before the failure is raised, so a request that ends in a timeout
        // counts as asked too.
        asked.push_back(m->id);
        if (fail) throw CExceptionTimeout();
        auto answer = std::make_unique<CMessageOdxStructureCount>();
        // An id missing from the table gives an answer with no entries and not a null pointer.
        // That is how this end says it can't name the id.
        if (const auto it = known.find(m->id); it != known.end()) answer->structures = it->second;
        return answer;
    }
    // Entries to send per requested id. One answer may carry a whole subtree, not only the entry
    // asked for.
    std::map<int64_t, std::vector<CMessageOdxStructure>> known;
    // Requested ids in order of arrival, repeats included, so tests can check both the number of
    // requests and their sequence.
    std::vector<int64_t> asked;
    bool fail = false;
};

// Entries form a tree through the parent id: (5, 20, 21, "Speed") is a value with id 21 below
// structure 20. The type number decides which kind of object the decoder makes.
CMessageOdxStructure OdxStructure(int64_t type, int64_t parent, int64_t id, std::u16string name,
                               std::u16string second = {}) {
    CMessageOdxStructure s;
    s.entryType = type;
    s.parentId = parent;
    s.id = id;
    s.name = std::move(name);
    s.secondText = std::move(second);
    return s;
}

// A unit carries only an id and texts. Its name and kind come from the mirror entry with the same
// id.
CMessageDataUnit Unit(int64_t id, std::u16string value, std::u16string unit = {}) {
    CMessageDataUnit u;
    u.id = id;
    u.value = std::move(value);
    u.unitText = std::move(unit);
    return u;
}

// Units hold the values of one level and nested messages hold the levels below, so a tree is
// written from the inside out. The time stamp stays 0 unless given.
CMessageStdResponse Message(int64_t id, std::vector<CMessageDataUnit> units = {},
                            std::vector<CMessageStdResponse> nested = {}, int64_t timeStamp = 0) {
    CMessageStdResponse m;
    m.responseId = id;
    m.timeStamp = timeStamp;
    for (const auto& u : units) m.AddUnit(u);
    for (const auto& n : nested) m.AddNested(n);
    return m;
}

// A question mark stands for a null object or one without names, which keeps it apart from the
// empty text of an object that exists but was left unnamed.
std::u16string TextOf(IUnknown* object, HRESULT (IElementID::*getter)(BSTR*)) {
    ComPtr<IElementID> element;
    if (!object || object->QueryInterface(IElementID::iid, reinterpret_cast<void**>(element.Out())) != S_OK) return u"?";
    Bstr text;
    (element.Get()->*getter)(text.Out());
    return text.Str();
}

template <class I>
ComPtr<I> Child(IParamStruct* parent, const std::u16string& shortName) {
    ComPtr<IParam> param;
    // The null check on param is needed besides the result code, because a name that is not found
    // is answered with S_OK and a null pointer.
    if (!parent || parent->GetParamByShortName(Bstr(shortName).Get(), param.Out()) != S_OK || !param) return {};
    ComPtr<I> typed;
    // If the object is of another kind, typed stays empty, so callers need a single check for a
    // missing parent, an unknown name and a wrong kind.
    param.As(typed);
    return typed;
}

std::u16string ValueOf(IParamStruct* parent, const std::u16string& shortName) {
    const auto value = Child<IParamValue>(parent, shortName);
    if (!value) return u"<none>";
    Bstr text;
    value->GetValue(text.Out());
    return text.Str();
}

// Ids of the mirror: file 1, service 2, positive response 10 (root 20), negative response 11.
class ResponseDecoding : public ::testing::Test {
  protected:
    void SetUp() override {
        // Parents are listed before their children. Both responses hang below service 2, and each
        // has a root structure of type 6, with ids 20 and 50. The list lasts only for this loop,
        // so the pointers handed to AddEntry are valid no longer than that.
        for (const auto& s : std::vector<CMessageOdxStructure>{
                 OdxStructure(1, 0, 1, u"F.odx"), OdxStructure(2, 1, 2, u"BV.S"), OdxStructure(13, 2, 10, u"BV.PR"),
                 OdxStructure(14, 2, 11, u"BV.NR"), OdxStructure(6, 10, 20, u"PR"), OdxStructure(6, 11, 50, u"NR"),
                 OdxStructure(5, 50, 51, u"NRC"),
                 OdxStructure(5, 20, 21, u"Speed"),                                        // value
                 OdxStructure(6, 20, 22, u"Status"), OdxStructure(5, 22, 23, u"Volt"),        // structure
                 OdxStructure(7, 20, 24, u"Recs"), OdxStructure(8, 24, 25, u"Rec"),           // field, item
                 OdxStructure(5, 25, 26, u"Code"),
                 OdxStructure(17, 20, 27, u"Tab"), OdxStructure(18, 27, 28, u"Row"),          // table, row
                 OdxStructure(5, 28, 29, u"X"),
                 OdxStructure(16, 20, 30, u"Mux"), OdxStructure(12, 30, 31, u"Case"),         // mux, case
                 OdxStructure(5, 31, 32, u"Y"),
                 OdxStructure(9, 20, 33, u"Env"), OdxStructure(10, 33, 34, u"Env1"),          // env data
                 OdxStructure(5, 34, 35, u"Z"),
                 OdxStructure(15, 20, 36, u"Dtcs"), OdxStructure(11, 36, 37, u"P0100"),       // DTCs
                 OdxStructure(5, 37, 38, u"$Trouble code"), OdxStructure(5, 37, 39, u"$Level"),
                 OdxStructure(5, 37, 40, u"$Text"), OdxStructure(5, 37, 41, u"$Display trouble code"),
                 OdxStructure(5, 37, 42, u"Other")})
            dc2->AddEntry(&s);
    }

    // The messages are moved into the fixture's end response, which replaces those of an earlier
    // call. Results go into the current service; tests that decode several cases put in a new
    // service first, so that index 0 belongs to the case at hand.
    DecodeReport Decode(std::vector<CMessageStdResponse> responses, bool names = true) {
        end.responses = std::move(responses);
        return dc2->DecodeResponses(service.Get(), &end, names, &server);
    }
    ULONG ResponseCount() {
        ULONG n = 0;
        service->GetResponseCount(&n);
        return n;
    }
    ComPtr<IResponse> Response(ULONG index) {
        ComPtr<IResponse> r;
        service->GetResponseByIndex(index, r.Out());
        return r;
    }
    // An empty pointer covers both a response that does not exist and one without parameters.
    // Tests that need to tell these apart check the response count first.
    ComPtr<IParamStruct> Root(ULONG index) {
        ComPtr<IParamStruct> root;
        if (const auto r = Response(index)) r->GetParamResponse(root.Out());
        return root;
    }

    ComPtr<CDC2Support> dc2 = ComPtr<CDC2Support>::Attach(CreateDC2SupportObject());
    ComPtr<CServiceConfigured> service = ComPtr<CServiceConfigured>::Attach(CreateServiceConfiguredObject());
    // It knows no ids unless a test adds them, so by default everything has to be decoded from the
    // mirror.
    StructureServer server;
    CMessageEndResponse end;
};

TEST_F(ResponseDecoding, EveryParameterKindBecomesItsObject) {
    // A parameter with members appears twice under one id: as a unit, which places it and may
    // carry its key, and as a nested message with its contents. Unit 28 with "A" is the key of a
    // table row, for example, and message 28 holds that row's X. The field sends message 25 twice,
    // once for each item.
    const auto root = Message(
        20,
        {Unit(21, u"88", u"km/h"), Unit(22, u""), Unit(24, u""), Unit(27, u""), Unit(30, u""), Unit(33, u""),
         Unit(36, u"")},
        {Message(22, {Unit(23, u"12.34", u"V")}),
         Message(24, {}, {Message(25, {Unit(26, u"1")}), Message(25, {Unit(26, u"2")})}),
         Message(27, {Unit(28, u"A")}, {Message(28, {Unit(29, u"x1")})}),
         Message(30, {Unit(31, u"2.5")}, {Message(31, {Unit(32, u"y1")})}),
         Message(33, {Unit(34, u"12")}, {Message(34, {Unit(35, u"z1")})}),
         Message(36, {}, {Message(37, {Unit(38, u"4660"), Unit(39, u" 2"), Unit(40, u"Sensor"), Unit(41, u"P1234"),
                                       Unit(42, u"99")})})},
        777);
    // The outer message 10 selects the response, and the nested message 20 is its parameter root.
    const DecodeReport report = Decode({Message(10, {}, {root})});
    EXPECT_FALSE(report.Failed()) << std::string(report.Describe().begin(), report.Describe().end());
    ASSERT_EQ(ResponseCount(), 1u);
    const auto response = Response(0);
    ComPtr<IResponsePos> positive;
    // Id 10 is listed with type 13, and that type makes the response a positive one.
    EXPECT_EQ(response.As(positive), S_OK);
    EXPECT_EQ(TextOf(response.Get(), &IElementID::GetID), u"BV.PR");
    int64_t stamp = 0;
    response->GetTimestamp(&stamp);
    // The stamp was put on the root message 20, while message 10 kept 0, so the response takes its
    // time from the root.
    EXPECT_EQ(stamp, 777);

    const auto params = Root(0);
    ASSERT_TRUE(params);
    EXPECT_EQ(TextOf(params.Get(), &IElementID::GetShortName), u"PR");
    EXPECT_EQ(ValueOf(params.Get(), u"Speed"), u"88");
    Bstr unit;
    Child<IParamValue>(params.Get(), u"Speed")->GetUnit(unit.Out());
    EXPECT_EQ(unit.Str(), u"km/h");
    EXPECT_EQ(ValueOf(Child<IParamStruct>(params.Get(), u"Status").Get(), u"Volt"), u"12.34");

    const auto field = Child<IParamField>(params.Get(), u"Recs");
    ASSERT_TRUE(field);
    ULONG items = 0;
    field->GetFieldItemCount(&items);
    // Items follow the number of messages, not the mirror: there is one entry 25 but two messages
    // for it. The second keeps its place, so index 1 reads "2".
    ASSERT_EQ(items, 2u);
    ComPtr<IParamFieldItem> second;
    field->GetFieldItemByIndex(1, second.Out());
    EXPECT_EQ(ValueOf(second.Get(), u"Code"), u"2");

    const auto table = Child<IParamTable>(params.Get(), u"Tab");
    ASSERT_TRUE(table);
    ComPtr<IParamTableRow> row;
    // The key "A" came from unit 28, so finding the row shows that the key was set before the row
    // joined the table.
    table->GetParamTableRowByKey(Bstr(u"A").Get(), row.Out());
    EXPECT_EQ(ValueOf(row.Get(), u"X"), u"x1");

    const auto env = Child<IParamEnvDataDesc>(params.Get(), u"Env");
    ASSERT_TRUE(env);
    ComPtr<IParamEnvData> data;
    env->GetParamEnvDataByIndex(0, data.Out());
    ASSERT_TRUE(data);
    LONG key = 0;
    data->GetKeyByIndex(0, &key);
    // The key text "12" of unit 34 becomes a number, unlike a table row's key, which stays text.
    EXPECT_EQ(key, 12);
    EXPECT_EQ(ValueOf(data.Get(), u"Z"), u"z1");

    const auto dtcs = Child<IParamDTCDesc>(params.Get(), u"Dtcs");
    ASSERT_TRUE(dtcs);
    ComPtr<IParamDTC> dtc;
    dtcs->GetParamDTCByIndex(0, dtc.Out());
    ASSERT_TRUE(dtc);
    ULONG code = 0, level = 0;
    dtc->GetTroubleCode(&code);
    dtc->GetLevel(&level);
    Bstr text, display;
    dtc->GetText(text.Out());
    dtc->GetDisplayTroubleCode(display.Out());
    // "4660" is read as decimal, which is 0x1234. The level text " 2" gives 2 because leading
    // blanks are skipped.
    EXPECT_EQ(code, 4660u);
    EXPECT_EQ(level, 2u);
    // The fields of a trouble code are found by the entry names that start with a dollar sign. The
    // unit named "Other", with 99, is sent along and must not disturb any of them.
    EXPECT_EQ(text.Str(), u"Sensor");
    EXPECT_EQ(display.Str(), u"P1234");
    // Each id was in the mirror, so the runtime must not have been asked at all.
    EXPECT_TRUE(server.asked.empty());
}

// Keys of multiplexer cases, table rows and environment data from their units' value texts.
TEST_F(ResponseDecoding, KeysFollowTheirValueTexts) {
    struct Case {
        std::u16string text;
        std::optional<double> muxKey;        // none: the case keeps no key
        std::optional<std::u16string> rowKey;
        // No value means the environment data has no key at all. That differs from a key of 0,
        // which is what "ON" gives.
        std::optional<LONG> envKey;
    };
    // One text is read in three ways. "2.5" becomes the multiplexer key 2.5, the row key "2.5" and
    // the environment key 2, since the last is a whole number.
    const Case cases[] = {
        {u"3", 3.0, u"3", 3},
        {u"2.5", 2.5, u"2.5", 2},       // a fractional multiplexer key keeps its fraction
        {u"-7", -7.0, u"-7", -7},
        {u"", std::nullopt, std::nullopt, std::nullopt},
        {u"ON", std::nullopt, u"ON", 0},  // no number: no multiplexer key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        service = ComPtr<CServiceConfigured>::Attach(CreateServiceConfiguredObject());
        // The same text goes into units 28, 31 and 34, so a single decoding covers all three kinds
        // of key.
        Decode({Message(10, {}, {Message(20, {Unit(27, u""), Unit(30, u""), Unit(33, u"")},
                                         {Message(27, {Unit(28, c.text)}, {Message(28, {Unit(29, u"x")})}),
                                          Message(30, {Unit(31, c.text)}, {Message(31, {Unit(32, u"y")})}),
                                          Message(33, {Unit(34, c.text)}, {Message(34, {Unit(35, u"z")})})})})});
        const auto params = Root(0);
        ASSERT_TRUE(params);

        ComPtr<IParamMux> mux;
        Child<IParamMuxDesc>(params.Get(), u"Mux")->GetParamMuxByIndex(0, mux.Out());
        ASSERT_TRUE(mux);
        ComPtr<IDataTypeRegion> region;
        mux->GetKey(region.Out());
        // A single key is expressed as a region whose two limits are equal and both in use: "3"
        // gives 3 to 3. With either limit unused the case would match an open range.
        if (c.muxKey) {
            ASSERT_TRUE(region);
            double lower = 0, upper = 0;
            VARIANT_BOOL useLower = 0, useUpper = 0;
            region->GetLimitLower(&lower);
            region->GetLimitUpper(&upper);
            region->GetUseLimitLower(&useLower);
            region->GetUseLimitUpper(&useUpper);
            EXPECT_EQ(lower, *c.muxKey);
            EXPECT_EQ(upper, *c.muxKey);
            EXPECT_EQ(useLower, 1);
            EXPECT_EQ(useUpper, 1);
        } else {
            EXPECT_FALSE(region);
        }

        ComPtr<IParamTableRow> row;
        Child<IParamTable>(params.Get(), u"Tab")->GetParamTableRowByIndex(0, row.Out());
        ASSERT_TRUE(row);
        Bstr rowKey;
        row->GetKey(rowKey.Out());
        // For the empty text the row must exist, but what its key reads as is left open.
        if (c.rowKey) {
            EXPECT_EQ(rowKey.Str(), *c.rowKey);
        }

        ComPtr<IParamEnvData> env;
        Child<IParamEnvDataDesc>(params.Get(), u"Env")->GetParamEnvDataByIndex(0, env.Out());
        ASSERT_TRUE(env);
        ULONG keys = 0;
        env->GetKeyCount(&keys);
        // This is an assertion because the key is read by index next, which makes sense only if
        // there is one.
        ASSERT_EQ(keys, c.envKey ? 1u : 0u);
        if (c.envKey) {
            LONG key = 0;
            env->GetKeyByIndex(0, &key);
            EXPECT_EQ(key, *c.envKey);
        }
    }
}

TEST_F(ResponseDecoding, NamesAreSetOnlyWhenAskedFor) {
    for (const bool names : {true, false}) {
        SCOPED_TRACE(names);
        service = ComPtr<CServiceConfigured>::Attach(CreateServiceConfiguredObject());
        // A positive and a negative response go into one decoding, so the setting is checked on
        // both kinds of object.
        Decode({Message(10, {}, {Message(20, {Unit(21, u"1")})}), Message(11, {}, {Message(50, {Unit(51, u"31")})})},
               names);
        ASSERT_EQ(ResponseCount(), 2u);
        // The expected text without names is empty and not "?", so the response still has to offer
        // its id.
        EXPECT_EQ(TextOf(Response(0).Get(), &IElementID::GetID), names ? u"BV.PR" : u"");
        EXPECT_EQ(TextOf(Root(0).Get(), &IElementID::GetShortName), names ? u"PR" : u"");
        // Without names a value cannot be found by name, but it is there with its text.
        ComPtr<IParam> first;
        Root(0)->GetParamByIndex(0, first.Out());
        ComPtr<IParamValue> value;
        ASSERT_EQ(first.As(value), S_OK);
        Bstr text;
        value->GetValue(text.Out());
        EXPECT_EQ(text.Str(), u"1");
        ComPtr<IResponseNeg> negative;
        // The kind of response does not depend on the names setting: entry 11 gives a negative
        // response either way.
        EXPECT_EQ(Response(1).As(negative), S_OK);
    }
}

// A 200 of an id the mirror lacks is asked of the runtime once; what the runtime cannot name
// is reported, and the 200s around it are still decoded.
TEST_F(ResponseDecoding, UnknownIdsAreFetchedOnceAndWhatStaysUnknownIsReported) {
    // The answer for id 60 brings its root 61 and the value 62 as well, so the whole response can
    // be decoded after one request.
    server.known[60] = {OdxStructure(13, 2, 60, u"BV.PR2"), OdxStructure(6, 60, 61, u"PR2"), OdxStructure(5, 61, 62, u"W")};
    const DecodeReport report = Decode({
        Message(99, {}, {Message(20, {Unit(21, u"1")})}),   // unknown to both
        Message(60, {}, {Message(61, {Unit(62, u"w")})}),  // fetched
        Message(99, {}, {Message(20, {Unit(21, u"2")})}),   // asked before: not again
        Message(10, {}, {Message(20, {Unit(21, u"3")})}),
    });
    // The order follows the messages: 99 comes first, then 60. The second 99 adds no request,
    // because an unanswered id is remembered within the decoding.
    EXPECT_EQ(server.asked, (std::vector<int64_t>{99, 60}));
    // The count is of responses, not of ids: both messages with id 99 are lost, though only one
    // request was made for them.
    EXPECT_EQ(report.unknownResponses, 2u);
    EXPECT_EQ(report.firstUnknownId, 99);
    EXPECT_TRUE(report.Failed());
    // Unknown responses leave no gap. Of four messages, two are kept and move up, so index 0 is
    // the fetched one and index 1 is message 10.
    ASSERT_EQ(ResponseCount(), 2u);
    EXPECT_EQ(ValueOf(Root(0).Get(), u"W"), u"w");
    EXPECT_EQ(ValueOf(Root(1).Get(), u"Speed"), u"3");
}

TEST_F(ResponseDecoding, StructureRequestsAreBoundedPerDecoding) {
    std::vector<CMessageStdResponse> flood;
    // 500 different ids, so remembering earlier requests does not help and only a fixed limit can
    // hold the number down.
    for (int64_t id = 1000; id < 1500; ++id) flood.push_back(Message(id, {}, {Message(20, {Unit(21, u"1")})}));
    const DecodeReport report = Decode(flood);
    // Reaching the limit stops the requests but not the reporting: responses that were never asked
    // about are counted as well.
    EXPECT_EQ(report.unknownResponses, 500u);
    EXPECT_LE(server.asked.size(), 64u);

    // A failed exchange closes the channel: nothing more is asked of it.
    StructureServer failing;
    failing.fail = true;
    // Two different unknown ids, so a second request would be due if the first had not failed.
    end.responses = {Message(2000), Message(2001)};
    dc2->DecodeResponses(service.Get(), &end, true, &failing);
    // The one entry is id 2000, noted before the timeout was raised. The exception must also stay
    // inside the decoder, since nothing here catches it.
    EXPECT_EQ(failing.asked.size(), 1u);
}

// A response without parameters is no fault; parameters that arrived but could not be placed are.
TEST_F(ResponseDecoding, AnUndecodableRootIsToldApartFromAnEmptyResponse) {
    struct Case {
        const char* name;
        CMessageStdResponse response;
        // Whether the response ends up with a parameter root. The response itself is expected in
        // each case.
        bool params;
        // Whether the report counts the root as undecoded.
        bool reported;
    };
    // The deciding question is whether units arrived and none could be placed. Units 97 and 98 are
    // both unknown, so there is no root and it is reported. With 97 and 21, the known one is
    // enough for a root and nothing is reported. A root without units has lost nothing, so it
    // stays silent.
    const Case cases[] = {
        {"root without units", Message(10, {}, {Message(20)}), false, false},
        {"no nested root, no units", Message(10), false, false},
        {"units of unknown ids", Message(10, {}, {Message(20, {Unit(97, u"1"), Unit(98, u"2")})}), false, true},
        {"root of an unknown id", Message(10, {}, {Message(96, {Unit(21, u"1")})}), false, true},
        {"a value unit of id 0", Message(10, {}, {Message(20, {Unit(0, u"1")})}), false, true},
        {"one of two units known", Message(10, {}, {Message(20, {Unit(97, u"1"), Unit(21, u"2")})}), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service = ComPtr<CServiceConfigured>::Attach(CreateServiceConfiguredObject());
        const DecodeReport report = Decode({c.response});
        ASSERT_EQ(ResponseCount(), 1u);
        EXPECT_EQ(bool(Root(0)), c.params);
        // Only whether anything was counted is compared, not how many.
        EXPECT_EQ(report.undecodedRoots > 0, c.reported);
        // -1 can't come from the messages, whose stamps are 0, so it would reveal a getter that
        // writes nothing.
        int64_t stamp = -1;
        Response(0)->GetTimestamp(&stamp);
        if (!c.params) {
            // A response without a parameter root still has a defined time of 0.
            EXPECT_EQ(stamp, 0);
        }
    }
}

TEST_F(ResponseDecoding, AnEmptyEndResponseAddsNothing) {
    // An empty list is a valid result: it is not reported as a failure, creates no response and
    // causes no request.
    EXPECT_FALSE(Decode({}).Failed());
    EXPECT_EQ(ResponseCount(), 0u);
    EXPECT_TRUE(server.asked.empty());
}

}  // namespace
