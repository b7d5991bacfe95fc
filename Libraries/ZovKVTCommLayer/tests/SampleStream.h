/*
 * Builds test input together with the result it must give: wire bytes as a client sends them, and
 * the Handled entries a RecordingConnection should hold afterwards. SampleMessages makes one small
 * sample per case, and SampleStream joins samples into a long stream by appending both halves in
 * step. A test can feed the wire half in pieces of any size and compare the connection's handled
 * list with the expected half.
 */
#pragma once
// A stream with one of each message the server reads (and some it skips), with the handler calls
// each must produce.

#include "Hex.h"
#include "RecordingConnection.h"

#include <random>

// An empty expected list means that the bytes must be consumed without any handler recording
// something.
struct SampleMessage {
    std::vector<uint8_t> wire;
    std::vector<Handled> expected;
};

inline std::vector<SampleMessage> SampleMessages() {
    using namespace Zov::KVT::CommLayer;
    namespace Id = MessageId;
    const ByteOrder be = kClientToServer;
    // For messages whose recorded form equals their wire form: the same bytes serve as input and
    // as expectation. The id has to be the one the handler passes to Record.
    auto same = [](int64_t id, std::vector<uint8_t> bytes) {
        return SampleMessage{bytes, {Handled{id, bytes}}};
    };

    StdServiceExMessage service;
    service.serviceId = 42;
    service.flags = 0x04;
    service.data = {{1, 2, {0x22, 0xF1, 0x90}}, {2, 0, {0x01, 0x02}}};
    // A copy, so the changes below leave service as it is and count carries one item of each form.
    StdServiceExMessage serviceEx = service;
    serviceEx.isEx = true;
    serviceEx.priority = 5;
    serviceEx.options = {{3, 0, {0xAA}}};
    ServiceCountMessage count;
    count.items = {service, serviceEx};
    StartDiagMessage diag;
    diag.value = 6;
    diag.data = {{1, 0, {0x10, 0x03}}};
    StartProgramMessage program;
    program.value = 8;
    QueryEcuVariantMessage query;
    query.value = 2;
    query.service = serviceEx;

    std::vector<SampleMessage> all;
    all.push_back(same(Id::ServiceCount, Encode(be, count)));
    all.push_back(same(Id::ChangePage, Encode(be, ChangePageMessage{3})));
    all.push_back(same(Id::StartDiag, Encode(be, diag)));
    all.push_back(same(Id::StopDiag, EncodeIdOnly(be, Id::StopDiag)));
    all.push_back(same(Id::StartProgram, Encode(be, program)));
    all.push_back(same(Id::ServiceStopCyclic, EncodeIdOnly(be, Id::ServiceStopCyclic)));
    all.push_back(same(Id::QueryEcuVariant, Encode(be, query)));
    all.push_back(same(Id::GenerateTexttableMapping, Encode(be, GenerateTexttableMappingMessage{true})));
    all.push_back(same(Id::StartDiagSessionEx, Encode(be, StartDiagSessionExMessage{1})));
    all.push_back(same(Id::Trace, Encode(be, TraceMessage{u"Runtime trace \u00e4"})));
    all.push_back(same(Id::DataSessionStartEx, Encode(be, DataSessionStartExMessage{99})));
    all.push_back(same(Id::ChannelStayOpen, EncodeIdOnly(be, Id::ChannelStayOpen)));
    all.push_back(same(Id::OdxStructure, Encode(be, OdxStructureMessage{1, 2, 3, u"a.odx", u"svc"})));
    all.push_back(same(Id::RequestOdxStructure, Encode(be, RequestOdxStructureMessage{4})));
    all.push_back(same(Id::SuggestOdxStructure, Encode(be, SuggestOdxStructureMessage{5, 6, 7, u"", u"s"})));
    all.push_back(same(Id::LoadFile, Encode(be, LoadFileMessage{u"project.dcp"})));
    all.push_back(same(Id::IdentityRequest, EncodeIdOnly(be, Id::IdentityRequest)));
    all.push_back(same(Id::Ping, EncodeIdOnly(be, Id::Ping)));
    // Session starts: 600, 601 and 603 reach OnSessionStart with value 0, 602 with its value.
    for (int64_t id : {Id::SessionStart, Id::ErrorSessionStart, Id::TraceSessionStart}) {
        // Wire and expectation differ here, so same does not fit: whichever of the three ids is
        // sent, the handler records SessionStart with session 123 and value 0.
        all.push_back({EncodeSessionStart(be, id, {123}),
                       {Handled{Id::SessionStart, EncodeDataSessionStart(be, 123, 0)}}});
    }
    all.push_back({EncodeDataSessionStart(be, 124, 7), {Handled{Id::SessionStart, EncodeDataSessionStart(be, 124, 7)}}});
    // 702 consumes its head only; ids without a reader and out of range are skipped 8 bytes at a time.
    all.push_back({EncodeOdxStructureCountHead(be, 3), {}});
    // The casts give all elements one type, without which the braced list could not be deduced.
    for (int64_t id : {int64_t(0), int64_t(99), int64_t(901), int64_t(-1), Id::StdService, Id::SessionStop,
                       Id::RequestKVT_DC}) {
        // Nothing is expected from these, but a wrong skip length would put the messages after
        // them out of frame and so still show up.
        all.push_back({EncodeIdOnly(be, id), {}});
    }
    return all;
}

// n messages drawn from the samples with a fixed seed, concatenated, with their expected handling.
inline SampleMessage SampleStream(size_t n, unsigned seed) {
    const std::vector<SampleMessage> samples = SampleMessages();
    // The output of mt19937 is fixed by the standard and is reduced with a plain remainder, so a
    // seed picks the same samples on every platform.
    std::mt19937 random(seed);
    SampleMessage stream;
    for (size_t i = 0; i < n; ++i) {
        // The first picks walk the samples in order, and random ones follow. With the 30 samples
        // above, n = 100 gives each sample once and then 70 random picks, while n = 10 gives just
        // the first ten.
        const SampleMessage& m = samples[i < samples.size() ? i : random() % samples.size()];
        stream.wire.insert(stream.wire.end(), m.wire.begin(), m.wire.end());
        // Skipped samples add bytes but no entries, so expected can be shorter than n.
        stream.expected.insert(stream.expected.end(), m.expected.begin(), m.expected.end());
    }
    return stream;
}
