// Round trips per second of a typical read-data-by-identifier service: the request encoded from
// the client's data tree, and the positive response decoded into a new data tree through a
// structure of 20 parameters (plain numbers, scaled values with units, texts, bit fields).

#include "Coding/OdxCodingFixture.h"

#include <benchmark/benchmark.h>

namespace {

using namespace OdxCoding;

struct ReadRecordService {
    Model m;
    CZovODXRequest* request = nullptr;
    CZovODXResponse* positive = nullptr;
    CZovODXResponse* negative = nullptr;
    KVTByteArray response;

    ReadRecordService() {
        auto* did = m.Uint(u"DID", 16);
        auto* u8 = m.Uint(u"U8", 8);
        auto* u16 = m.Uint(u"U16", 16);
        auto* u32 = m.Uint(u"U32", 32);
        auto* nibble = m.Uint(u"Nibble", 4);
        auto* speed = m.Linear(u"Speed", 16, 0.01, 0, u"km/h");
        auto* temperature = m.Linear(u"Temperature", 8, 1, -40, u"degC");
        auto* mode = m.TextTable(u"Mode", 8, {{0, u"Off"}, {1, u"Eco"}, {2, u"Normal"}, {3, u"Sport"}});
        Params record;
        const CZovODXDataObjectProp* kinds[] = {u8, u16, speed, temperature, mode, u32, u8, u16, speed, temperature};
        for (int i = 0; i < 18; ++i) {
            std::u16string name = u"P";
            name.push_back(char16_t(u'A' + i));
            record.push_back(m.Value(name, kinds[i % 10]));
        }
        record.push_back(m.Value(u"High", nibble, 31, 4));
        record.push_back(m.Value(u"Low", nibble, 31, 0));
        auto* structure = m.Structure(u"RecordDop", record);
        request = m.Request(u"RQ", {m.CodedConst(u"SID", 8, u"34", 0), m.Value(u"Identifier", did, 1)});
        positive = m.PosResponse(u"PR", {m.CodedConst(u"SID", 8, u"98", 0), m.Matching(u"Identifier", 1, 2, 1),
                                         m.Value(u"Record", structure, 3)});
        negative = m.NegResponse(u"NR", {m.CodedConst(u"SID", 8, u"127", 0), m.Matching(u"RequestSID", 0, 1, 1),
                                         m.Value(u"NRC", u8, 2)});
        response = {0x62, 0xF1, 0x90};
        // Record bytes: every parameter's width in order, the bit fields share the last byte.
        const int widths[] = {1, 2, 2, 1, 1, 4, 1, 2, 2, 1};
        for (int i = 0; i < 18; ++i)
            for (int k = 0; k < widths[i % 10]; ++k) response.push_back(uint8_t(i % 10 == 4 ? 2 : 0x11 * (k + 1)));
        response.push_back(0x5A);
    }
};

// The figures only count when a round trip decodes the record to what it holds.
bool DecodesTheRecord(const ReadRecordService& s, const std::vector<const CZovODXParamContainer*>& responses) {
    CZovKVTDataStructure tree(u"Request");
    tree.fn_CreateNewParameter(u"Identifier", u"61840");
    const DecodedResponse decoded = DecodeResponse(responses, s.response, EncodeRequest(*s.request, tree));
    if (decoded.matched != 0 || !decoded.tree) return false;
    const auto* record = dynamic_cast<CZovKVTDataStructure*>(decoded.tree->fn_GetParameterBySName(u"Record"));
    CZovKVTDataStructure* root = decoded.tree.get();
    return record && record->fn_GetParameterCount() == 20 && TextAt(root, {u"Record", u"PC"}) == u"43.860000" &&
           TextAt(root, {u"Record", u"PE"}) == u"Normal" && TextAt(root, {u"Record", u"High"}) == u"5" &&
           TextAt(root, {u"Record", u"Low"}) == u"10";
}

// One round trip: the request tree built and encoded, the response decoded into a new tree and
// both trees freed. A function of its own, so that a profiler can count it alone.
[[gnu::noinline]] bool RoundTripOnce(const ReadRecordService& s, const std::vector<const CZovODXParamContainer*>& responses,
                                     std::string& failure) {
    CZovKVTDataStructure tree(u"Request");
    tree.fn_CreateNewParameter(u"Identifier", u"61840");
    const KVTByteArray request = EncodeRequest(*s.request, tree);
    DecodedResponse decoded = DecodeResponse(responses, s.response, request);
    if (decoded.matched != 0 || decoded.result != 0) {
        failure = "response did not decode: " + std::to_string(decoded.matched) + " " + std::to_string(decoded.result);
        return false;
    }
    benchmark::DoNotOptimize(decoded.tree);
    return true;
}

void RoundTrip(benchmark::State& state) {
    ReadRecordService s;
    const std::vector<const CZovODXParamContainer*> responses{s.positive, s.negative};
    if (!DecodesTheRecord(s, responses)) {
        state.SkipWithError("the response does not decode to the record it holds");
        return;
    }
    std::string failure;
    for (auto _ : state) {
        if (!RoundTripOnce(s, responses, failure)) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    // The goal beside the figure (the Time column, one round trip per iteration).
    state.counters["goal_ns"] = 2000;
}
BENCHMARK(RoundTrip);

}  // namespace
