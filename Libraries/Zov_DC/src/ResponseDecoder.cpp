// Decoding of the runtime's responses (200) into COM responses and parameter objects. A 200 names
// only ids; each is looked up in the connection's mirror and, when the mirror lacks it, asked of
// the runtime (701). What the mirror says about an entry is copied out under its lock, so no COM
// call and no exchange runs while the lock is held.
#include <Zov_DC/Computation.h>
#include <Zov_DC/DC2Support.h>
#include <Zov_DC/ParamDtc.h>
#include <Zov_DC/ParamMux.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/ParamValue.h>
#include <Zov_DC/Service.h>

#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamKinds.h>
#include <ZovKVTConfig/CZovKVTConfigResponseEx.h>

#include <Zov/KVT/CommLayer/ResponseReader.h>

#include <cstdlib>
#include <cwctype>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Zov::DC {
namespace {

using Zov::DC::CMessageDataUnit;
using Zov::DC::CMessageStdResponse;

// A peer can name any number of unknown ids; each costs an exchange, so one decoding asks for a
// bounded number of them (each id once).
constexpr size_t kMaxStructureFetches = 64;
// As deep as the channel reads responses; this guards messages made in process as well.
constexpr int kMaxDecodeDepth = Zov::KVT::CommLayer::kMaxResponseNesting;

// Missing doubles as "nothing found". Response comes only from a lookup among the responses, the
// other kinds only from a lookup among the parameters.
enum class MirrorKind { Missing, Response, DtcDesc, EnvDataDesc, MuxDesc, Table, Structure, Field, Value };

// What the decoders need of one mirror entry, copied out under the mirror's lock.
struct MirrorEntry {
    // Starts as Missing, so a lookup that finds nothing can return the entry untouched.
    MirrorKind kind = MirrorKind::Missing;
    std::u16string name;         // a response's ODX id
    std::u16string visibleName;
    bool negative = false;
    // Copied in the order the structure lists them. DecodeDtc uses the names to tell which value
    // is which, because a message carries only ids.
    std::vector<std::pair<int64_t, std::u16string>> children;  // a structure's children: id, name
};

// The first cast that succeeds decides, so a class derived from another one tested here has to be
// tested before it. A parameter that matches none of the casts counts as a plain value.
MirrorKind DecoderKindOf(const CZovKVTConfigParamBase* param) {
    if (dynamic_cast<const CZovKVTConfigParamDTCDesc*>(param)) return MirrorKind::DtcDesc;
    if (dynamic_cast<const CZovKVTConfigParamEnvDataDesc*>(param)) return MirrorKind::EnvDataDesc;
    if (dynamic_cast<const CZovKVTConfigParamMuxDesc*>(param)) return MirrorKind::MuxDesc;
    if (dynamic_cast<const CZovKVTConfigParamTable*>(param)) return MirrorKind::Table;
    if (dynamic_cast<const CZovKVTConfigParamStruct*>(param)) return MirrorKind::Structure;
    if (dynamic_cast<const CZovKVTConfigParamField*>(param)) return MirrorKind::Field;
    return MirrorKind::Value;
}

// Leading white space, an optional sign, decimal digits; 0 when there are none.
int64_t DecoderDecimal(const std::u16string& text) {
    // Parsing stops at the first character that does not fit and keeps what was read: " -12abc"
    // gives -12, "abc" gives 0.
    size_t i = 0;
    while (i < text.size() && text[i] < 0x80 && std::iswspace(wint_t(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Tested before the multiplication so that value * 10 + 9 still fits. The bound is
        // 922337203685477579; above it the remaining digits are dropped, and the result is the
        // leading part of the number, not a clamped maximum.
        if (value > (INT64_MAX - 9) / 10) break;  // more digits than any key or code has
        value = value * 10 + (text[i] - u'0');
    }
    // The value is never negative up to here, so the negation cannot overflow.
    return negative ? -value : value;
}

// A multiplexer key as the number its text spells ("3", "-2", "2.5", "1e3"); none when the
// text is not a number as a whole.
bool DecoderNumber(const std::u16string& text, double& out) {
    std::string narrow;
    for (char16_t c : text) {
        // strtod needs narrow text. Turning down everything outside ASCII first means the cast to
        // char below loses nothing.
        if (c >= 0x80) return false;
        narrow.push_back(char(c));
    }
    const char* begin = narrow.c_str();
    char* end = nullptr;
    out = std::strtod(begin, &end);
    // strtod leaves end at begin when it converts nothing, which also covers empty text.
    if (end == begin) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Only blanks and tabs may follow the number: "3 " is accepted, "3x" stops at the x and is
    // refused.
    return *end == '\0';
}

// Lets the lookups return a reference in every case, so callers need no null check. It is static
// because the reference outlives the call.
const CMessageStdResponse& DecoderEmptyResponse() {
    static const CMessageStdResponse empty;
    return empty;
}
const CMessageDataUnit& DecoderEmptyUnit() {
    static const CMessageDataUnit empty;
    return empty;
}
// The index gives a position in `nested`, and that position is checked against the size before
// use. The result refers into `response` and is valid only as long as `response` is left
// unchanged.
const CMessageStdResponse& DecoderNested(const CMessageStdResponse& response, int64_t id) {
    const auto it = response.nestedIndex.find(id);
    return it == response.nestedIndex.end() || it->second >= response.nested.size() ? DecoderEmptyResponse()
                                                                                     : response.nested[it->second];
}
// Same lookup for units. Because it goes by id, two units of one response that share an id both
// lead to the one unit the index names.
const CMessageDataUnit& DecoderUnit(const CMessageStdResponse& response, int64_t id) {
    const auto it = response.unitIndex.find(id);
    return it == response.unitIndex.end() || it->second >= response.units.size() ? DecoderEmptyUnit()
                                                                                 : response.units[it->second];
}

}  // namespace

// With two unknown responses, one undecoded root and first id 57 the text reads "2 response(s) of
// an entry the runtime does not describe; 1 response(s) whose parameters could not be decoded
// (first id 57)". The id part is appended whatever the counters say, so the text makes sense only
// when one of them is above zero.
std::u16string DecodeReport::Describe() const {
    std::string text;
    if (unknownResponses > 0)
        text += std::to_string(unknownResponses) + " response(s) of an entry the runtime does not describe";
    if (undecodedRoots > 0) {
        if (!text.empty()) text += "; ";
        text += std::to_string(undecodedRoots) + " response(s) whose parameters could not be decoded";
    }
    text += " (first id " + std::to_string(firstUnknownId) + ")";
    // Widening character by character is enough because the text is built from ASCII literals and
    // digits.
    return std::u16string(text.begin(), text.end());
}

// Walks the message and the mirror side by side: the message supplies ids and values, the mirror
// supplies kinds and names. DecodeStructure hands each unit to DecodeParam, which picks a decoder
// by kind and may come back to DecodeStructure one level deeper. A decoder returns true only when
// its object is worth adding, and the caller then does the adding. One instance serves one set of
// responses, so the limit on exchanges is shared by all of them.
class CResponseDecoder {
  public:
    // The channel may be null; decoding then relies on what the mirror already holds.
    CResponseDecoder(IDC2SupportImpl& mirror, Zov::DC::CCommunicationChannel* channel, bool names)
        : m_mirror(mirror), m_channel(channel), m_names(names) {}

    // Handles each outer response by itself: one that is unknown or cannot be created is skipped
    // and the rest are still decoded. The report counts what was added and what could not be
    // understood.
    DecodeReport Decode(IServiceConfigured* service, const Zov::DC::CMessageEndResponse& end) {
        DecodeReport report;
        for (const CMessageStdResponse& outer : end.responses) {
            const MirrorEntry entry = Fetch(outer.responseId, true);
            if (entry.kind != MirrorKind::Response) {
                Note(report.unknownResponses, report, outer.responseId);
                continue;
            }
            ComPtr<IResponse> response;
            if (entry.negative)
                response = ComPtr<IResponse>::Attach(CreateResponseNegObject());
            else
                response = ComPtr<IResponse>::Attach(CreateResponsePosObject());
            if (!response) continue;
            // The response joins the service before its parameters are decoded, so it stays there,
            // and counts as added, even when none of them can be placed. A failed creation or a
            // refused add is skipped without a count in the report.
            if (service->AddResponse(response.Get()) != S_OK) continue;
            ++report.added;
            if (m_names) response->SetID(Bstr(entry.name).Get());
            // The parameters sit in the first nested message when there is one, otherwise in the
            // outer message itself. The timestamp is taken from the same place.
            const CMessageStdResponse& root = outer.nested.empty() ? outer : outer.nested.front();
            ComPtr<CParamStruct> params;
            // On failure params may still hold an unfinished object; it is released at the end of
            // the iteration and never reaches the response.
            if (DecodeStructure<CParamStruct>(params, root, &CreateParamStructObject, 0)) {
                response->SetParamResponse(params.Get());
                response->SetTimestamp(root.timeStamp);
            } else if (!root.units.empty()) {
                // Values arrived but none could be placed: not the same as a response without
                // parameters, so the client hears of it.
                Note(report.undecodedRoots, report, root.responseId);
            }
        }
        return report;
    }

  private:
    static void Note(size_t& counter, DecodeReport& report, int64_t id) {
        // Must run before the increment: only while both counters are zero is this the first
        // problem. `counter` is one of the report's own two counters, so incrementing first would
        // mean that no id is ever recorded.
        if (report.unknownResponses == 0 && report.undecodedRoots == 0) report.firstUnknownId = id;
        ++counter;
    }

    // `response` selects which of the project's two lookups is used. An id that is not found there
    // yields an entry of kind Missing.
    MirrorEntry Snapshot(int64_t id, bool response) {
        MirrorEntry entry;
        // The lease lasts until the function returns, and `found` points into the leased project.
        // Only copies may leave this function, never the pointer.
        const CProjectLease project = m_mirror.GetConfigFile();
        if (response) {
            if (const CZovKVTConfigResponseEx* found = project->GetResponseById(id)) {
                entry.kind = MirrorKind::Response;
                entry.name = found->GetODXId();
                entry.visibleName = found->GetNameVisible();
                entry.negative = found->GetNegResponse();
            }
            return entry;
        }
        const CZovKVTConfigParamBase* found = project->GetParamById(id);
        if (!found) return entry;
        entry.kind = DecoderKindOf(found);
        entry.name = found->GetName();
        entry.visibleName = found->GetNameVisible();
        // Tested apart from entry.kind, since an object given a more specific kind may be a
        // structure as well and then has children to copy.
        if (const auto* structure = dynamic_cast<const CZovKVTConfigParamStruct*>(found)) {
            std::vector<CZovKVTConfigParamBase*> children;
            structure->GetParams(children);
            for (const CZovKVTConfigParamBase* child : children)
                if (child) entry.children.emplace_back(child->GetId(), child->GetName());
        }
        return entry;
    }

    // The mirror's entry, asked of the runtime when the mirror lacks it.
    MirrorEntry Fetch(int64_t id, bool response) {
        MirrorEntry entry = Snapshot(id, response);
        // Besides a hit, three cases end here without an exchange: id 0, no channel, and a channel
        // that has already failed during this decoding.
        if (entry.kind != MirrorKind::Missing || id == 0 || !m_channel || m_channelFailed) return entry;
        // The size is tested before the insert, so a 65th distinct id is neither asked for nor
        // remembered. An id already in the set is not asked for again, even if the first answer
        // did not describe it.
        if (m_asked.size() >= kMaxStructureFetches || !m_asked.insert(id).second) return entry;
        try {
            Zov::DC::CMessageRequestOdxStructure ask;
            ask.id = id;
            const auto answer = m_channel->RequestOdxStructure(&ask);
            if (answer)
                for (const auto& structure : answer->structures) m_mirror.AddEntry(&structure);
        } catch (const Zov::DC::CExceptionGeneric&) {
            // The channel closed the connection; no later lookup can use it.
            m_channelFailed = true;
            return entry;
        }
        // Looked up again rather than built from the answer, because the answer need not contain
        // the id asked for. In that case the result is still Missing.
        return Snapshot(id, response);
    }

    void SetNames(IElementID* object, const MirrorEntry& entry) {
        if (!m_names) return;
        object->SetShortName(Bstr(entry.name).Get());
        object->SetLongName(Bstr(entry.visibleName).Get());
    }

    // Makes the object of a mirror entry and names it; none when it cannot be made, when it nests
    // deeper than allowed or when its id is unknown.
    template <class Class>
    std::optional<MirrorEntry> MakeNamed(ComPtr<Class>& out, Class* (*create)(), int64_t id, int depth) {
        // `out` is filled before the checks, so it can hold an object even when nothing is
        // returned. Callers must go by the returned entry and not by `out`.
        out = ComPtr<Class>::Attach(create());
        // The depth is checked before Fetch, so a message nested too deeply costs no exchange. A
        // depth equal to the limit is still accepted.
        if (!out || depth > kMaxDecodeDepth) return std::nullopt;
        MirrorEntry entry = Fetch(id, false);
        if (entry.kind == MirrorKind::Missing) return std::nullopt;
        SetNames(out.Get(), entry);
        return entry;
    }

    // A structure, field item, environment data, multiplexer case or table row: one child per unit.
    template <class Class>
    bool DecodeStructure(ComPtr<Class>& out, const CMessageStdResponse& message, Class* (*create)(), int depth) {
        if (!MakeNamed(out, create, message.responseId, depth)) return false;
        bool any = false;
        // DecodeParam stands to the left of ||, so every unit is decoded. The other way round, the
        // first success would short-circuit the rest and their parameters would be lost.
        for (const CMessageDataUnit& unit : message.units)
            any = DecodeParam(out.Get(), unit, message, depth + 1) || any;
        // A structure in which no unit could be placed reports false, and its caller drops it
        // instead of adding an empty object.
        return any;
    }

    template <class Class>
    static bool AddTo(IParamStruct* parent, const ComPtr<Class>& child, bool decoded) {
        // AddParam runs only for a decoded child. A child that failed, or that the parent refuses,
        // is released with the caller's ComPtr.
        return decoded && parent->AddParam(child.Get()) == S_OK;
    }

    // One unit of `holder` as a child of `parent`.
    bool DecodeParam(IParamStruct* parent, const CMessageDataUnit& unit, const CMessageStdResponse& holder, int depth) {
        // The mirror's kind decides how the unit is read, not the shape of the message. A unit of
        // unknown id is left out while its siblings are still decoded.
        const MirrorEntry entry = Fetch(unit.id, false);
        // The unit carries only id and value; the content of a composite parameter is the holder's
        // nested response under the same id. If there is none, the decoders get the shared empty
        // response.
        const CMessageStdResponse& nested = DecoderNested(holder, unit.id);
        switch (entry.kind) {
            case MirrorKind::Missing:
            case MirrorKind::Response:
                return false;
            case MirrorKind::DtcDesc: {
                ComPtr<CParamDTCDesc> made;
                // `made` is passed to AddTo by reference, and the decoder runs as an argument, so
                // the object is filled before AddTo reads it. The cases below rely on this too.
                return AddTo(parent, made, DecodeDtcDesc(made, nested, depth));
            }
            case MirrorKind::EnvDataDesc: {
                ComPtr<CParamEnvDataDesc> made;
                return AddTo(parent, made, DecodeEnvDataDesc(made, nested, depth));
            }
            case MirrorKind::MuxDesc: {
                ComPtr<CParamMuxDesc> made;
                return AddTo(parent, made, DecodeMuxDesc(made, nested, depth));
            }
            case MirrorKind::Table: {
                ComPtr<CParamTable> made;
                return AddTo(parent, made, DecodeTable(made, nested, depth));
            }
            case MirrorKind::Structure: {
                ComPtr<CParamStruct> made;
                return AddTo(parent, made, DecodeStructure<CParamStruct>(made, nested, &CreateParamStructObject, depth));
            }
            case MirrorKind::Field: {
                ComPtr<CParamField> made;
                return AddTo(parent, made, DecodeField(made, nested, depth));
            }
            case MirrorKind::Value: {
                ComPtr<CParamValue> made;
                return AddTo(parent, made, DecodeValue(made, DecoderUnit(holder, unit.id)));
            }
        }
        return false;
    }

    bool DecodeValue(ComPtr<CParamValue>& out, const CMessageDataUnit& unit) {
        // Id 0 counts as no unit, which Fetch treats the same way.
        if (unit.id == 0) return false;
        // Depth 0 exempts values from the nesting limit: a value is a leaf and leads to no further
        // recursion.
        if (!MakeNamed(out, &CreateParamValueObject, unit.id, 0)) return false;
        out->SetValue(Bstr(unit.value).Get());
        out->SetUnit(Bstr(unit.unitText).Get());
        return true;
    }

    bool DecodeField(ComPtr<CParamField>& out, const CMessageStdResponse& message, int depth) {
        if (!MakeNamed(out, &CreateParamFieldObject, message.responseId, depth)) return false;
        bool any = false;
        // Items are taken from the nested responses in their order and not through the units.
        // Every item may therefore refer to the same structure id without one hiding another.
        for (const CMessageStdResponse& itemMessage : message.nested) {
            ComPtr<CParamFieldItem> item;
            if (DecodeStructure<CParamFieldItem>(item, itemMessage, &CreateParamFieldItemObject, depth + 1) &&
                out->AddFieldItem(item.Get()) == S_OK)
                any = true;
        }
        return any;
    }

    bool DecodeDtcDesc(ComPtr<CParamDTCDesc>& out, const CMessageStdResponse& message, int depth) {
        if (!MakeNamed(out, &CreateParamDTCDescObject, message.responseId, depth)) return false;
        bool any = false;
        // As with field items, each nested response is one DTC, so repeated ids stay separate
        // objects.
        for (const CMessageStdResponse& dtcMessage : message.nested) {
            ComPtr<CParamDTC> dtc;
            if (DecodeDtc(dtc, dtcMessage) && out->AddParamDTC(dtc.Get()) == S_OK) any = true;
        }
        return any;
    }

    bool DecodeDtc(ComPtr<CParamDTC>& out, const CMessageStdResponse& message) {
        // A DTC's parameters are its own values, never nested objects: no depth to count.
        const std::optional<MirrorEntry> entry = MakeNamed(out, &CreateParamDTCObject, message.responseId, 0);
        if (!entry) return false;
        // Goes through the children the mirror lists, since only there do the ids have names. A
        // child without a value in the message leaves its property unset.
        for (const auto& [childId, childName] : entry->children) {
            const auto unit = message.unitIndex.find(childId);
            if (unit == message.unitIndex.end() || unit->second >= message.units.size()) continue;
            const std::u16string& text = message.units[unit->second].value;
            // The names must match exactly, and other children are ignored. Numbers go through
            // DecoderDecimal, so text without leading digits gives 0, and the cast to ULONG wraps
            // a negative one: "-1" becomes 4294967295.
            if (childName == u"$Trouble code")
                out->SetTroubleCode(ULONG(DecoderDecimal(text)));
            else if (childName == u"$Display trouble code")
                out->SetDisplayTroubleCode(Bstr(text).Get());
            else if (childName == u"$Text")
                out->SetText(Bstr(text).Get());
            else if (childName == u"$Level")
                out->SetLevel(ULONG(DecoderDecimal(text)));
        }
        // True even if no child matched, so unlike a structure a DTC is kept without any values.
        return true;
    }

    // Environment data, multiplexer cases and table rows: one structure per unit, the unit's value
    // its key; `keep` keys the child and adds it, true when it was added.
    template <class Child, class Keep>
    bool DecodeKeyedChildren(const CMessageStdResponse& message, Child* (*create)(), int depth, Keep&& keep) {
        bool any = false;
        for (const CMessageDataUnit& unit : message.units) {
            ComPtr<Child> child;
            // The unit's id finds the structure and its value is the key. A unit whose structure
            // is absent or yields no parameter is skipped, and `keep` never sees an undecoded
            // child.
            if (!DecodeStructure<Child>(child, DecoderNested(message, unit.id), create, depth + 1)) continue;
            if (keep(child, unit.value)) any = true;
        }
        return any;
    }

    bool DecodeEnvDataDesc(ComPtr<CParamEnvDataDesc>& out, const CMessageStdResponse& message, int depth) {
        if (!MakeNamed(out, &CreateParamEnvDataDescObject, message.responseId, depth)) return false;
        return DecodeKeyedChildren<CParamEnvData>(
            message, &CreateParamEnvDataObject, depth, [&](ComPtr<CParamEnvData>& data, const std::u16string& key) {
                // Text "12" adds the key 12. With an empty text the environment data is still
                // added, only without a key.
                if (!key.empty()) data->AddKey(LONG(DecoderDecimal(key)));
                return out->AddParamEnvData(data.Get()) == S_OK;
            });
    }

    bool DecodeMuxDesc(ComPtr<CParamMuxDesc>& out, const CMessageStdResponse& message, int depth) {
        if (!MakeNamed(out, &CreateParamMuxDescObject, message.responseId, depth)) return false;
        return DecodeKeyedChildren<CParamMux>(
            message, &CreateParamMuxObject, depth, [&](ComPtr<CParamMux>& mux, const std::u16string& text) {
                double key = 0.0;
                // A text that is not a number, or is empty, leaves the case without a key but does
                // not drop it.
                if (!text.empty() && DecoderNumber(text, key)) {
                    const auto region = ComPtr<CDataTypeRegion>::Attach(CreateDataTypeRegionObject());
                    if (region) {
                        // A single key becomes a region of one point: "2.5" gives the lower and
                        // upper limit 2.5, with both limits switched on.
                        region->SetLimitLower(key);
                        region->SetLimitUpper(key);
                        region->SetUseLimitLower(1);
                        region->SetUseLimitUpper(1);
                        mux->SetKey(region.Get());
                    }
                }
                return out->AddParamMux(mux.Get()) == S_OK;
            });
    }

    bool DecodeTable(ComPtr<CParamTable>& out, const CMessageStdResponse& message, int depth) {
        if (!MakeNamed(out, &CreateParamTableObject, message.responseId, depth)) return false;
        return DecodeKeyedChildren<CParamTableRow>(
            message, &CreateParamTableRowObject, depth, [&](ComPtr<CParamTableRow>& row, const std::u16string& key) {
                // The row key stays text, so unlike the two decoders above nothing is parsed or
                // rounded.
                if (!key.empty()) row->SetKey(Bstr(key).Get());
                return out->AddParamTableRow(row.Get()) == S_OK;
            });
    }

    IDC2SupportImpl& m_mirror;
    Zov::DC::CCommunicationChannel* m_channel;
    bool m_names;
    // Once set it stays set for the rest of the decoding: entries in the mirror are still used,
    // missing ones are no longer asked for.
    bool m_channelFailed = false;
    // Ids asked for so far, whether answered or not. Its size is what kMaxStructureFetches limits.
    std::unordered_set<int64_t> m_asked;
};

// A null service or message gives an empty report. The decoder lives for this one call, so the
// next call starts with a fresh allowance of exchanges and may ask again for ids that stayed
// unknown.
DecodeReport IDC2SupportImpl::DecodeResponses(IServiceConfigured* service, const Zov::DC::CMessageEndResponse* end,
                                              bool names, Zov::DC::CCommunicationChannel* channel) {
    if (!service || !end) return {};
    CResponseDecoder decoder(*this, channel, names);
    return decoder.Decode(service, *end);
}

}  // namespace Zov::DC
