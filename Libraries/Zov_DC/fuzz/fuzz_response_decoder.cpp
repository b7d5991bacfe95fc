// The client's decoding of the runtime's answers (200s inside the 201) into response objects,
// against a mirror of structure entries and a runtime end that answers the structure requests
// (701) for ids the mirror lacks: whatever the runtime sends and whatever the mirror holds, the
// decoding ends in responses or a report of what it could not decode, never a crash or a hang.
//
// Input, read front to back (missing bytes read as 0):
//   flags (bit 0: names wanted, bit 1: the runtime end fails every 701 with a time-out)
//   mirror entries: count, then per entry type, parent, id, name, second text
//   701 answers: count, then per answer the id asked for, an entry count and the entries
//   the 200s: count, then per 200 its id, time stamp, units (id, value, unit) and nested 200s
// A text is a byte (bits 0-4: length; bit 6: one of the names the decoder looks for, picked by
// the next byte; bit 7: raw bytes) followed by its characters.

#include <Zov_DC/Client/CommunicationChannel.h>
#include <Zov_DC/Client/Exceptions.h>
#include <Zov_DC/Client/Messages.h>
#include <Zov_DC/DC2Support.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/Service.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Zov::DC;
using namespace Zov::DC;

class CFuzzInput {
public:
    CFuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool Empty() const { return m_at >= m_size; }

    std::u16string Text() {
        static const char16_t* const kNames[] = {u"$Trouble code", u"$Level", u"$Text", u"$Display trouble code",
                                                 u"F.odx", u"BV.S", u"BV.PR", u"BV.NR", u"NRC", u"PR"};
        static const std::u16string kAlphabet = u"0123456789.-+ eExABCPNR$_Fodx";
        const uint8_t head = Byte();
        if (head & 0x40) return kNames[Byte() % (sizeof kNames / sizeof kNames[0])];
        std::u16string text;
        for (uint8_t i = 0; i < (head & 0x1F); ++i) {
            const uint8_t b = Byte();
            text.push_back((head & 0x80) ? char16_t(b) : kAlphabet[b % kAlphabet.size()]);
        }
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

CMessageOdxStructure ReadEntry(CFuzzInput& in) {
    CMessageOdxStructure s;
    s.entryType = in.Byte() % 20;
    s.parentId = in.Byte() % 64;
    s.id = in.Byte() % 64;
    s.name = in.Text();
    s.secondText = in.Text();
    return s;
}

// Bounded in depth and in the number of 200s, as the runtime's message codec bounds them.
CMessageStdResponse ReadResponse(CFuzzInput& in, int depth, int& budget) {
    CMessageStdResponse m;
    m.responseId = in.Byte() % 64;
    m.timeStamp = in.Byte();
    for (uint8_t n = in.Byte() % 7; n > 0; --n) {
        CMessageDataUnit unit;
        unit.id = in.Byte() % 64;
        unit.value = in.Text();
        unit.unitText = in.Text();
        m.AddUnit(unit);
    }
    const uint8_t nested = depth < 6 ? in.Byte() % 5 : 0;
    for (uint8_t n = 0; n < nested && budget > 0 && !in.Empty(); ++n) {
        --budget;
        m.AddNested(ReadResponse(in, depth + 1, budget));
    }
    return m;
}

// Answers 701 from the input's table.
class CScriptedStructures : public CCommunicationChannel {
public:
    std::unique_ptr<CMessageOdxStructureCount> RequestOdxStructure(const CMessageRequestOdxStructure* m) override {
        if (fail) throw CExceptionTimeout();
        auto answer = std::make_unique<CMessageOdxStructureCount>();
        if (const auto it = known.find(m->id); it != known.end()) answer->structures = it->second;
        return answer;
    }
    std::map<int64_t, std::vector<CMessageOdxStructure>> known;
    bool fail = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    const bool names = flags & 1;
    CScriptedStructures runtime;
    runtime.fail = flags & 2;

    ComPtr<CDC2Support> dc2 = ComPtr<CDC2Support>::Attach(CreateDC2SupportObject());
    ComPtr<CServiceConfigured> service = ComPtr<CServiceConfigured>::Attach(CreateServiceConfiguredObject());
    for (uint8_t n = in.Byte() % 49; n > 0; --n) {
        const CMessageOdxStructure entry = ReadEntry(in);
        dc2->AddEntry(&entry);
    }
    for (uint8_t n = in.Byte() % 9; n > 0; --n) {
        auto& answer = runtime.known[in.Byte() % 64];
        for (uint8_t k = in.Byte() % 5; k > 0; --k) answer.push_back(ReadEntry(in));
    }
    CMessageEndResponse end;
    int budget = 256;
    for (uint8_t n = in.Byte() % 5; n > 0 && budget > 0; --n) {
        --budget;
        end.responses.push_back(ReadResponse(in, 0, budget));
    }
    dc2->DecodeResponses(service.Get(), &end, names, &runtime);

    // Every response given to the service is whole: its parameters can be walked.
    ULONG count = 0;
    service->GetResponseCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IResponse> response;
        if (service->GetResponseByIndex(i, response.Out()) != S_OK || !response) continue;
        ComPtr<IParamStruct> root;
        response->GetParamResponse(root.Out());
        int64_t stamp = 0;
        response->GetTimestamp(&stamp);
    }
    return 0;
}
