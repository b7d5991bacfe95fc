// The client's decoding of the runtime's answers (200s inside the 201) into response objects,
// against a mirror of structure entries and a runtime end that answers the structure requests
// (701) for ids the mirror lacks: whatever the runtime sends and whatever the mirror holds, the
// decoding ends in responses or a report of what it could not decode, never a crash or a hang;
// and every object the responses hold answers each of its getters.
//
// Input, read front to back (missing bytes read as 0):
//   flags (bit 0: names wanted, bit 1: the runtime end fails every 701 with a time-out)
//   mirror entries: count, then per entry type, parent, id, name, second text
//   701 answers: count, then per answer the id asked for, an entry count and the entries
//   the 200s: count, then per 200 its id, time stamp, units (id, value, unit) and nested 200s
// A text is a byte (bits 0-4: length; bit 6: one of the names the decoder looks for, picked by
// the next byte; bit 7: raw bytes) followed by its characters. An id is a byte: below F0 the id
// is that byte modulo 64; from F0 on its low 4 bits pick a large or negative id to which the
// next byte is added.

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

    int64_t Id() {
        static constexpr uint64_t kWide[] = {64, 200, 255, 256, 700, 1000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                                             0xFFFFFFFF, 0x100000000, uint64_t(-256), uint64_t(INT64_MAX) - 255,
                                             uint64_t(INT64_MIN), 1ull << 40};
        const uint8_t b = Byte();
        if (b < 0xF0) return b % 64;
        return int64_t(kWide[b & 15] + Byte());
    }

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
    s.parentId = in.Id();
    s.id = in.Id();
    s.name = in.Text();
    s.secondText = in.Text();
    return s;
}

// Bounded in depth and in the number of 200s, as the runtime's message codec bounds them.
CMessageStdResponse ReadResponse(CFuzzInput& in, int depth, int& budget) {
    CMessageStdResponse m;
    m.responseId = in.Id();
    m.timeStamp = in.Byte();
    for (uint8_t n = in.Byte() % 7; n > 0; --n) {
        CMessageDataUnit unit;
        unit.id = in.Id();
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

// Calls every getter of the objects below `param`: the element's names, a value's text, unit
// and data type, and the children of structures, fields, tables, multiplexers and DTC and
// environment-data descriptions. Bounded in depth and in the number of objects.
void WalkDataType(IDataType* type) {
    if (!type) return;
    Bstr text;
    type->GetShortName(text.Out());
    ULONG count = 0;
    type->GetValidRegionCount(&count);
    for (ULONG i = 0; i < count && i < 64; ++i) {
        ComPtr<IDataTypeRegion> region;
        if (type->GetValidRegionByIndex(i, region.Out()) != S_OK || !region) continue;
        double limit = 0;
        region->GetLimitLower(&limit);
        region->GetLimitUpper(&limit);
    }
    ComPtr<IDataType> held(type);
    ComPtr<IDataTypeTextTable> table;
    if (held.As(table) == S_OK && table) {
        table->GetTextCount(&count);
        for (ULONG i = 0; i < count && i < 64; ++i) table->GetTextByIndex(i, text.Out());
    }
}

void WalkParam(IParam* param, int depth, int& budget);

// The children of a structure (and of its kinds: field items, table rows, multiplexer cases,
// environment data).
void WalkStruct(IParamStruct* structure, int depth, int& budget) {
    ULONG count = 0;
    structure->GetParamCount(&count);
    for (ULONG i = 0; i < count && budget > 0; ++i) {
        ComPtr<IParam> child;
        if (structure->GetParamByIndex(i, child.Out()) != S_OK || !child) continue;
        WalkParam(child.Get(), depth + 1, budget);
        // Found again by its short name.
        Bstr name;
        child->GetShortName(name.Out());
        ComPtr<IParam> byName;
        structure->GetParamByShortName(name.Get(), byName.Out());
    }
}

void WalkParam(IParam* param, int depth, int& budget) {
    if (!param || depth > 32 || --budget < 0) return;
    Bstr text;
    param->GetID(text.Out());
    param->GetShortName(text.Out());
    param->GetLongName(text.Out());
    param->GetName(text.Out());
    ComPtr<IParam> held(param);
    if (ComPtr<IParamValue> value; held.As(value) == S_OK && value) {
        value->GetValue(text.Out());
        value->GetUnit(text.Out());
        VARIANT_BOOL flag = VARIANT_FALSE;
        value->GetChangeable(&flag);
        value->GetMandatory(&flag);
        value->IsValid(text.Get(), &flag);
        ComPtr<IDataType> type;
        if (value->GetDataType(type.Out()) == S_OK) WalkDataType(type.Get());
    }
    if (ComPtr<IParamStruct> structure; held.As(structure) == S_OK && structure)
        WalkStruct(structure.Get(), depth, budget);
    if (ComPtr<IParamField> field; held.As(field) == S_OK && field) {
        ULONG count = 0;
        field->GetFieldItemCount(&count);
        for (ULONG i = 0; i < count && budget > 0; ++i) {
            ComPtr<IParamFieldItem> item;
            if (field->GetFieldItemByIndex(i, item.Out()) != S_OK || !item) continue;
            ULONG index = 0;
            item->GetIndex(&index);
            WalkParam(item.Get(), depth + 1, budget);
        }
    }
    if (ComPtr<IParamDTCDesc> dtcs; held.As(dtcs) == S_OK && dtcs) {
        ULONG count = 0;
        dtcs->GetParamDTCCount(&count);
        for (ULONG i = 0; i < count && budget > 0; ++i) {
            ComPtr<IParamDTC> dtc;
            if (dtcs->GetParamDTCByIndex(i, dtc.Out()) != S_OK || !dtc) continue;
            ULONG number = 0;
            dtc->GetTroubleCode(&number);
            dtc->GetLevel(&number);
            dtc->GetDisplayTroubleCode(text.Out());
            dtc->GetText(text.Out());
            WalkParam(dtc.Get(), depth + 1, budget);
            dtc->GetShortName(text.Out());
            ComPtr<IParamDTC> byName;
            dtcs->GetParamDTCByShortName(text.Get(), byName.Out());
        }
    }
    if (ComPtr<IParamEnvDataDesc> envs; held.As(envs) == S_OK && envs) {
        ULONG count = 0;
        envs->GetParamEnvDataCount(&count);
        for (ULONG i = 0; i < count && budget > 0; ++i) {
            ComPtr<IParamEnvData> env;
            if (envs->GetParamEnvDataByIndex(i, env.Out()) != S_OK || !env) continue;
            ULONG keys = 0;
            env->GetKeyCount(&keys);
            for (ULONG k = 0; k < keys && k < 64; ++k) {
                LONG key = 0;
                env->GetKeyByIndex(k, &key);
            }
            WalkParam(env.Get(), depth + 1, budget);
        }
    }
    if (ComPtr<IParamMuxDesc> muxes; held.As(muxes) == S_OK && muxes) {
        ULONG count = 0;
        muxes->GetParamMuxCount(&count);
        for (ULONG i = 0; i < count && budget > 0; ++i) {
            ComPtr<IParamMux> mux;
            if (muxes->GetParamMuxByIndex(i, mux.Out()) != S_OK || !mux) continue;
            ComPtr<IDataTypeRegion> key;
            if (mux->GetKey(key.Out()) == S_OK && key) {
                double limit = 0;
                key->GetLimitLower(&limit);
                key->GetLimitUpper(&limit);
            }
            WalkParam(mux.Get(), depth + 1, budget);
        }
    }
    if (ComPtr<IParamTable> table; held.As(table) == S_OK && table) {
        table->GetTableKeyID(text.Out());
        ULONG count = 0;
        table->GetParamTableRowCount(&count);
        for (ULONG i = 0; i < count && budget > 0; ++i) {
            ComPtr<IParamTableRow> row;
            if (table->GetParamTableRowByIndex(i, row.Out()) != S_OK || !row) continue;
            row->GetKey(text.Out());
            ComPtr<IParamTableRow> byKey;
            table->GetParamTableRowByKey(text.Get(), byKey.Out());
            WalkParam(row.Get(), depth + 1, budget);
        }
    }
}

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
        auto& answer = runtime.known[in.Id()];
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
        Bstr text;
        response->GetID(text.Out());
        response->GetShortName(text.Out());
        response->GetLongName(text.Out());
        ComPtr<IParamStruct> root;
        response->GetParamResponse(root.Out());
        int64_t stamp = 0;
        response->GetTimestamp(&stamp);
        int walked = 4096;
        if (root) WalkParam(root.Get(), 0, walked);
        ComPtr<IResponse> byId;
        service->GetResponseByID(text.Get(), byId.Out());
    }
    VARIANT_BOOL multi = VARIANT_FALSE;
    service->GetIsMultiResponse(&multi);
    return 0;
}
