/*
 * Converts decoded responses into the messages a client receives, as nested units that carry
 * project ids and texts. The legacy way walks the configured project nodes and looks up the
 * decoded value for each. The full way walks the decoded data, uses the ODX description to tell
 * what kind a value is, and adds project nodes that don't exist yet, with new ids and
 * announcements for the client. In both, a container puts a unit into its parent's message and its
 * content into a child message with the same id. The project lock is held while a response is
 * converted.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseConversion.h>

#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataResponse.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>
#include <Zov/Lock/Guard.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>
#include <ZovKVTConfig/CZovKVTConfigParamKinds.h>
#include <ZovKVTOdxReader/ZovODXCase.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXDiagLayer.h>
#include <ZovKVTOdxReader/ZovODXDtc.h>
#include <ZovKVTOdxReader/ZovODXDtcDop.h>
#include <ZovKVTOdxReader/ZovODXEnvData.h>
#include <ZovKVTOdxReader/ZovODXEnvDataDesc.h>
#include <ZovKVTOdxReader/ZovODXField.h>
#include <ZovKVTOdxReader/ZovODXMux.h>
#include <ZovKVTOdxReader/ZovODXPhysConst.h>
#include <ZovKVTOdxReader/ZovODXPosResponse.h>
#include <ZovKVTOdxReader/ZovODXResponse.h>
#include <ZovKVTOdxReader/ZovODXService.h>
#include <ZovKVTOdxReader/ZovODXStructure.h>
#include <ZovKVTOdxReader/ZovODXTable.h>
#include <ZovKVTOdxReader/ZovODXTableKey.h>
#include <ZovKVTOdxReader/ZovODXTableRow.h>
#include <ZovKVTOdxReader/ZovODXTableStruct.h>
#include <ZovKVTOdxReader/ZovODXValue.h>

#include <memory>
#include <optional>

namespace {

// The first three are names of decoded parameters with a special role in trouble codes,
// environment data and multiplexers. The last two are names of project field items that
// LegacyField fills with computed values.
constexpr const char16_t* kTroubleCode = u"$Trouble code";
constexpr const char16_t* kDtcLevel = u"$DTC Level";
constexpr const char16_t* kMuxKey = u"$Key";
constexpr const char16_t* kCount = u"$Count";
constexpr const char16_t* kFieldAsString = u"$Field as String";

// Raw UTF-16LE bytes; empty for an empty text (second texts and container units).
std::vector<uint8_t> RawBytes(const std::u16string& text) {
    Zov::Platform::ByteWriter bytes(text.size() * 2);
    bytes.Utf16LE(text);
    return bytes.Take();
}

// A container's unit carries its id and no bytes; the content follows in the child message with
// that id.
DataMessageUnit ContainerUnit(int64_t id) { return DataMessageUnit{id, {}, {}}; }

// A container unit that carries a text (the key of a case or row, the level of an environment
// data block); empty when the text is absent.
DataMessageUnit ContainerUnit(int64_t id, const std::optional<std::u16string>& text) {
    // An absent text gives no bytes, while a text that is present but empty gives two zero bytes,
    // so the receiver can tell them apart.
    return DataMessageUnit{id, text ? fn_ResponseTextBytes(*text) : std::vector<uint8_t>{}, {}};
}

// Starts the message for a container's content with the parent's timestamp and flags. The unit
// count is left to the caller, which knows it once the content is converted.
StdResponseMessage ChildOf(const StdResponseMessage& parent, int64_t id) {
    StdResponseMessage child;
    child.hasChildren = parent.hasChildren;
    child.isLast = true;
    child.responseId = id;
    child.timestamp = parent.timestamp;
    return child;
}

// Leading decimal digits as an unsigned number; nullopt when there are none or it overflows.
std::optional<uint64_t> UnsignedDecimal(const std::u16string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
        // Leaves room for the multiplication by ten and a digit of up to 9, so the next step can't
        // wrap around.
        if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + uint64_t(text[i] - u'0');
    }
    // The count of digits separates "0", which is a number, from a text without digits: " 12x"
    // gives 12 and "x" gives nullopt.
    return digits ? std::optional<uint64_t>(value) : std::nullopt;
}

// Keeps a missing child (nullopt) apart from one whose value is an empty text.
std::optional<std::u16string> ChildText(const CZovKVTDataStructure& structure, const std::u16string& name) {
    const CZovKVTDataBase* node = structure.fn_GetParameterBySName(name);
    if (!node) return std::nullopt;
    return node->fn_GetValueAsString();
}

// ---- legacy way --------------------------------------------------------------------------------

int AnalyzeLegacy(const CZovKVTDataBase* data, const CZovKVTConfigParamBase* node, StdResponseMessage& message);

// Returns 1 and adds nothing when the decoded data is missing or no parameter. An empty value or
// unit text still takes two zero bytes here.
int LegacyParameter(const CZovKVTDataBase* data, const CZovKVTConfigParamBase* node, StdResponseMessage& message) {
    const CZovKVTDataParameter* parameter = data ? data->fn_AsParameter() : nullptr;
    if (!parameter) return 1;
    message.units.push_back(DataMessageUnit{node->GetId(), fn_ResponseTextBytes(parameter->fn_GetValueAsString()),
                                            fn_ResponseTextBytes(parameter->fn_GetUnit())});
    return 0;
}

// The project decides the content and its order: decoded values without a configured node are left
// out.
int LegacyStructure(const CZovKVTDataBase* data, const CZovKVTConfigParamStruct* node, StdResponseMessage& message) {
    const CZovKVTDataStructure* structure = data ? data->fn_AsStructure() : nullptr;
    if (!structure) return 1;
    message.units.push_back(ContainerUnit(node->GetId()));
    StdResponseMessage child = ChildOf(message, node->GetId());
    // Starts with the number of configured nodes and loses one for each that has no decoded value:
    // three configured with one not found gives 2.
    child.unitCount = node->GetParamCount();
    for (int i = 0; i < node->GetParamCount(); ++i) {
        const CZovKVTConfigParamBase* configured = node->GetParam(i);
        const CZovKVTDataBase* found = structure->fn_GetParameterBySName(configured->GetName());
        if (found)
            AnalyzeLegacy(found, configured, child);
        else
            --child.unitCount;
    }
    message.children.push_back(std::move(child));
    return 0;
}

// The configured items decide what is sent: the number of decoded structures, their values as one
// text, all structures in turn, or the one at a fixed index.
int LegacyField(const CZovKVTDataBase* data, const CZovKVTConfigParamField* node, StdResponseMessage& message) {
    const CZovKVTDataField* field = data ? data->fn_AsField() : nullptr;
    if (!field) return 1;
    message.units.push_back(ContainerUnit(node->GetId()));
    StdResponseMessage child = ChildOf(message, node->GetId());
    child.unitCount = node->GetParamCount();
    const uint32_t count = field->fn_GetStructureCount();
    for (int i = 0; i < node->GetParamCount(); ++i) {
        const CZovKVTConfigParamFieldItem* item = node->GetParam(i);
        const std::u16string& name = item->GetName();
        // The two reserved names are tested before the variable flag and the index, so an item of
        // such a name gives its computed value whatever else it has set.
        if (name == kCount) {
            child.units.push_back(DataMessageUnit{item->GetId(), fn_ResponseTextBytes(Zov::Platform::Format(u"%lu", static_cast<unsigned long>(count))),
                                                  fn_ResponseTextBytes(u"")});
        } else if (name == kFieldAsString) {
            // Joins the values of all decoded structures in order and without a separator: values
            // "1" and "2" in one item and "3" in the next give "123". Containers inside the items
            // add nothing.
            std::u16string text;
            for (uint32_t s = 0; s < count; ++s) {
                const CZovKVTDataStructure* structure = field->fn_GetStructureByIndex(s);
                for (uint32_t p = 0; structure && p < structure->fn_GetParameterCount(); ++p)
                    if (const CZovKVTDataBase* value = structure->fn_GetParameterByIndex(p); value && value->fn_AsParameter())
                        text += value->fn_GetValueAsString();
            }
            child.units.push_back(DataMessageUnit{item->GetId(), fn_ResponseTextBytes(text), fn_ResponseTextBytes(u"")});
        } else if (item->GetIsVariable()) {
            // One variable item stands for all decoded structures, so its single place in the
            // count is replaced by `count` places: two configured items and three structures give
            // 2 + 3 - 1 = 4. The signed type lets zero structures lower the count by one.
            child.unitCount += int64_t(count) - 1;
            for (uint32_t s = 0; s < count; ++s) LegacyStructure(field->fn_GetStructureByIndex(s), item, child);
        } else if (const std::optional<uint64_t> index = UnsignedDecimal(item->GetIndex());
                   index && *index < count) {
            // A fixed item gives one structure by its zero-based position. An index that is no
            // number, or that lies beyond the decoded structures, adds no unit.
            LegacyStructure(field->fn_GetStructureByIndex(uint32_t(*index)), item, child);
        }
    }
    message.children.push_back(std::move(child));
    return 0;
}

// Fields and structures are recognised by their class; a node of another class is treated as a
// parameter. The result is 1 when the decoded data doesn't fit the node.
int AnalyzeLegacy(const CZovKVTDataBase* data, const CZovKVTConfigParamBase* node, StdResponseMessage& message) {
    if (const auto* field = dynamic_cast<const CZovKVTConfigParamField*>(node)) return LegacyField(data, field, message);
    if (const auto* structure = dynamic_cast<const CZovKVTConfigParamStruct*>(node))
        return LegacyStructure(data, structure, message);
    return LegacyParameter(data, node, message);
}

// ---- full way ----------------------------------------------------------------------------------

// What the full converters pass down: the layer that resolves DOP short-name references, the
// project that gives out ids, and the announcements of the nodes made.
class FullConversion {
public:
    // Keeps the layer's pointer and references to the other two, so they must outlive the object.
    // It is made for one response and changes the project, which needs the project lock held
    // throughout.
    FullConversion(const CZovODXDiagLayer* layer, CZovKVTConfigFileEx& project, OdxStructureCountMessage& announcements)
        : m_layer(layer), m_project(project), m_announcements(announcements) {}

    // Dispatch by the project node's kind. `odx` describes the node: the ODX structure of a
    // structure-like node, the DOP of a description, null when there is none.
    int Analyze(const CZovKVTDataBase* data, CZovKVTConfigParamBase* node, StdResponseMessage& message,
                const void* odx, const KVTResponseOptions& options);

    int Structure(const CZovKVTDataBase* data, CZovKVTConfigParamStruct* node, StdResponseMessage& message,
                  const CZovODXParamContainer* container, const KVTResponseOptions& options);

private:
    // The kind tells which type the untyped pointer has, and Analyze casts it back by the project
    // node's class. A new kind must therefore use the same type in Describe and in Analyze.
    struct Description {
        int64_t kind = 0;  // 0: skip the child
        const void* odx = nullptr;
    };

    int Parameter(const CZovKVTDataBase* data, const CZovKVTConfigParamBase* node, StdResponseMessage& message,
                  const KVTResponseOptions& options);
    int Field(const CZovKVTDataBase* data, CZovKVTConfigParamField* node, StdResponseMessage& message,
              const CZovODXField* field, const KVTResponseOptions& options);
    int DtcDesc(const CZovKVTDataBase* data, CZovKVTConfigParamStruct* node, StdResponseMessage& message,
                const CZovODXDtcDop* dop, const KVTResponseOptions& options);
    // Environment data descriptions, multiplexers and tables: one block per decoded child
    // structure, selected by its short name.
    int Selecting(const CZovKVTDataBase* data, CZovKVTConfigParamStruct* node, StdResponseMessage& message,
                  int64_t blockKind, const void* odx, const KVTResponseOptions& options);
    // One decoded child: finds or makes its project node under `parent`, then converts it.
    int CreateParameter(const CZovKVTDataBase* data, CZovKVTConfigParamStruct* parent, StdResponseMessage& message,
                        const CZovODXParamContainer* container, const KVTResponseOptions& options);

    Description Describe(const CZovODXParamContainer* container, const std::u16string& name) const;
    // The child of `parent` under `key`, made (with the next server id) and announced when missing.
    CZovKVTConfigParamBase* Child(CZovKVTConfigParamStruct& parent, const std::u16string& key, int64_t kind,
                                  const std::u16string& name);
    int64_t NextId();
    void Announce(int64_t kind, int64_t parent, int64_t id, const std::u16string& name, const std::u16string& extra = {});

    const CZovODXDiagLayer* m_layer;
    CZovKVTConfigFileEx& m_project;
    OdxStructureCountMessage& m_announcements;
};

// The description kind a project node's class stands for (the converters' view of it).
int64_t KindOfNode(const CZovKVTConfigParamBase& node) {
    // The special descriptions and the table are structures by class too, so they must be tested
    // before the plain structure, or they would be reported as one.
    if (dynamic_cast<const CZovKVTConfigParamField*>(&node)) return ZovKVTEntryKind::Field;
    if (dynamic_cast<const CZovKVTConfigParamDTCDesc*>(&node)) return ZovKVTEntryKind::DtcDesc;
    if (dynamic_cast<const CZovKVTConfigParamEnvDataDesc*>(&node)) return ZovKVTEntryKind::EnvDataDesc;
    if (dynamic_cast<const CZovKVTConfigParamMuxDesc*>(&node)) return ZovKVTEntryKind::MuxDesc;
    if (dynamic_cast<const CZovKVTConfigParamTable*>(&node)) return ZovKVTEntryKind::Table;
    if (dynamic_cast<const CZovKVTConfigParamTableRow*>(&node)) return ZovKVTEntryKind::TableRow;
    if (dynamic_cast<const CZovKVTConfigParamStruct*>(&node)) return ZovKVTEntryKind::Structure;
    return ZovKVTEntryKind::Parameter;
}

std::unique_ptr<CZovKVTConfigParamBase> MakeNode(int64_t kind) {
    switch (kind) {
        case ZovKVTEntryKind::Structure: return std::make_unique<CZovKVTConfigParamStruct>();
        case ZovKVTEntryKind::Field: return std::make_unique<CZovKVTConfigParamField>();
        case ZovKVTEntryKind::EnvDataDesc: return std::make_unique<CZovKVTConfigParamEnvDataDesc>();
        case ZovKVTEntryKind::EnvData: return std::make_unique<CZovKVTConfigParamEnvData>();
        case ZovKVTEntryKind::Dtc: return std::make_unique<CZovKVTConfigParamDTC>();
        case ZovKVTEntryKind::MuxCase: return std::make_unique<CZovKVTConfigParamMux>();
        case ZovKVTEntryKind::DtcDesc: return std::make_unique<CZovKVTConfigParamDTCDesc>();
        case ZovKVTEntryKind::MuxDesc: return std::make_unique<CZovKVTConfigParamMuxDesc>();
        case ZovKVTEntryKind::Table: return std::make_unique<CZovKVTConfigParamTable>();
        case ZovKVTEntryKind::TableRow: return std::make_unique<CZovKVTConfigParamTableRow>();
        // Parameters, and kinds without a case above, become the plain base node. Field items are
        // not made here but in Field.
        default: return std::make_unique<CZovKVTConfigParamBase>();
    }
}

// Server ids count up from the project's last one: after 41 comes 42, and 42 is stored back at
// once so that the next node gets 43. Two conversions at the same time would hand out the same id
// without the project lock.
int64_t FullConversion::NextId() {
    const int64_t id = m_project.GetLastIdServer() + 1;
    m_project.SetLastIdServer(id);
    return id;
}

// A node is announced when it is made, before its content is converted, so the announcement of a
// new parent comes before those of its children.
void FullConversion::Announce(int64_t kind, int64_t parent, int64_t id, const std::u16string& name,
                              const std::u16string& extra) {
    m_announcements.items.push_back(OdxStructureMessage{kind, parent, id, name, extra});
}

// An existing node is returned as it is, whatever its kind, without a new id or announcement;
// callers that need a certain class have to check it.
CZovKVTConfigParamBase* FullConversion::Child(CZovKVTConfigParamStruct& parent, const std::u16string& key,
                                              int64_t kind, const std::u16string& name) {
    if (CZovKVTConfigParamBase* existing = parent.GetParam(std::u16string_view(key))) return existing;
    std::unique_ptr<CZovKVTConfigParamBase> node = MakeNode(kind);
    const int64_t id = NextId();
    node->SetId(id);
    node->SetName(name);
    // The plain pointer is taken before ownership moves to the parent, since `node` is empty after
    // that.
    CZovKVTConfigParamBase* placed = node.get();
    parent.SetParam(std::move(node), key);
    m_project.UpdatePtrMap(placed, id);
    Announce(kind, parent.GetId(), id, name);
    return placed;
}

// Tells how a decoded value of this name is to be converted, by following its ODX parameter to the
// data object or table behind it.
FullConversion::Description FullConversion::Describe(const CZovODXParamContainer* container,
                                                     const std::u16string& name) const {
    CZovODXParam* param = container ? container->GetParamByShortName(name).Get() : nullptr;
    // A value that the ODX container doesn't describe, or that comes without a container, is still
    // sent as a plain parameter.
    if (!param) return {ZovKVTEntryKind::Parameter, nullptr};
    // Stays null when the reference can't be resolved; the casts below then fail and the value is
    // skipped.
    CZovODXDopBase* dop = nullptr;
    if (auto* value = dynamic_cast<CZovODXValue*>(param))
        dop = value->GetDop(m_layer).Get();
    else if (auto* constant = dynamic_cast<CZovODXPhysConst*>(param))
        dop = constant->GetDop(m_layer).Get();
    else if (auto* tableStruct = dynamic_cast<CZovODXTableStruct*>(param)) {
        // The table comes from the key directly or, when the key names a row, from that row.
        // Without a table the kind stays 0 and the value is skipped.
        const CZovODXTableKey* key = tableStruct->GetTableKey().Get();
        const CZovODXTable* table = key ? key->GetTable().Get() : nullptr;
        if (!table && key)
            if (const CZovODXTableRow* row = key->GetTableRow().Get()) table = row->GetTable().Get();
        return table ? Description{ZovKVTEntryKind::Table, table} : Description{};
    } else {
        // Parameters of other ODX classes have no data object to follow here, so they are sent as
        // plain values.
        return {ZovKVTEntryKind::Parameter, nullptr};
    }
    if (dynamic_cast<CZovODXDataObjectProp*>(dop)) return {ZovKVTEntryKind::Parameter, dop};
    // Stored as the parameter container, because that is the type Analyze casts to. A void pointer
    // must be cast back to the very type it was made from, or the address could be wrong.
    if (auto* structure = dynamic_cast<CZovODXStructure*>(dop))
        return {ZovKVTEntryKind::Structure, static_cast<const CZovODXParamContainer*>(structure)};
    if (auto* field = dynamic_cast<CZovODXField*>(dop)) return {ZovKVTEntryKind::Field, field};
    if (auto* dtcDop = dynamic_cast<CZovODXDtcDop*>(dop)) return {ZovKVTEntryKind::DtcDesc, dtcDop};
    if (auto* desc = dynamic_cast<CZovODXEnvDataDesc*>(dop)) return {ZovKVTEntryKind::EnvDataDesc, desc};
    if (auto* mux = dynamic_cast<CZovODXMux*>(dop)) return {ZovKVTEntryKind::MuxDesc, mux};
    return {};
}

// The order of the tests matters: the descriptions and the table are structures by class, so the
// general structure has to come last. The casts from void rely on CreateParameter, which passes
// null when the node's kind and the description differ.
int FullConversion::Analyze(const CZovKVTDataBase* data, CZovKVTConfigParamBase* node, StdResponseMessage& message,
                            const void* odx, const KVTResponseOptions& options) {
    if (auto* field = dynamic_cast<CZovKVTConfigParamField*>(node))
        return Field(data, field, message, static_cast<const CZovODXField*>(odx), options);
    if (auto* desc = dynamic_cast<CZovKVTConfigParamDTCDesc*>(node))
        return DtcDesc(data, desc, message, static_cast<const CZovODXDtcDop*>(odx), options);
    if (auto* desc = dynamic_cast<CZovKVTConfigParamEnvDataDesc*>(node))
        return Selecting(data, desc, message, ZovKVTEntryKind::EnvData, odx, options);
    if (auto* desc = dynamic_cast<CZovKVTConfigParamMuxDesc*>(node))
        return Selecting(data, desc, message, ZovKVTEntryKind::MuxCase, odx, options);
    if (auto* table = dynamic_cast<CZovKVTConfigParamTable*>(node))
        return Selecting(data, table, message, ZovKVTEntryKind::TableRow, odx, options);
    if (auto* structure = dynamic_cast<CZovKVTConfigParamStruct*>(node))
        return Structure(data, structure, message, static_cast<const CZovODXParamContainer*>(odx), options);
    return Parameter(data, node, message, options);
}

// Returns 1 when the data is no parameter, but 0 when the client's options leave the node out,
// which is no error.
int FullConversion::Parameter(const CZovKVTDataBase* data, const CZovKVTConfigParamBase* node,
                              StdResponseMessage& message, const KVTResponseOptions& options) {
    const CZovKVTDataParameter* parameter = data ? data->fn_AsParameter() : nullptr;
    if (!parameter) return 1;
    // Empty options select everything; otherwise a parameter is sent when its id is among them.
    if (!options.empty() && !options.count(node->GetId())) return 0;
    // Unlike the legacy way, a missing unit text is sent as no bytes at all and not as two zero
    // bytes.
    message.units.push_back(DataMessageUnit{node->GetId(), fn_ResponseTextBytes(parameter->fn_GetValueAsString()),
                                            RawBytes(parameter->fn_GetUnit())});
    return 0;
}

// The decoded data decides the content, so values without a project node are included and get one
// on the way. The options aren't applied to the container itself, which keeps the path to a
// selected parameter further down.
int FullConversion::Structure(const CZovKVTDataBase* data, CZovKVTConfigParamStruct* node, StdResponseMessage& message,
                              const CZovODXParamContainer* container, const KVTResponseOptions& options) {
    const CZovKVTDataStructure* structure = data ? data->fn_AsStructure() : nullptr;
    if (!structure) return 1;
    message.units.push_back(ContainerUnit(node->GetId()));
    StdResponseMessage child = ChildOf(message, node->GetId());
    for (uint32_t i = 0; i < structure->fn_GetParameterCount(); ++i)
        CreateParameter(structure->fn_GetParameterByIndex(i), node, child, container, options);
    // Counted at the end, because skipped and filtered children add no unit.
    child.unitCount = int64_t(child.units.size());
    message.children.push_back(std::move(child));
    return 0;
}

int FullConversion::CreateParameter(const CZovKVTDataBase* data, CZovKVTConfigParamStruct* parent,
                                    StdResponseMessage& message, const CZovODXParamContainer* container,
                                    const KVTResponseOptions& options) {
    // The results of this method are ignored by its callers: a child that can't be converted is
    // left out and its siblings still go through.
    if (!data) return 1;
    const std::u16string name = data->fn_GetShortname();
    const Description description = Describe(container, name);
    // A parameter whose DOP is of a kind the conversion does not know is skipped, whether or not
    // the project has a node for it.
    if (description.kind == 0) return 1;
    CZovKVTConfigParamBase* node = parent->GetParam(std::u16string_view(name));
    // The decoded short name is both the key and the name of the new node, so the next response
    // with the same value finds it again.
    if (!node) node = Child(*parent, name, description.kind, name);
    // A node that a client made of another kind than the ODX description gets no description:
    // its converter must not read the ODX object as something it is not.
    const void* odx = KindOfNode(*node) == description.kind ? description.odx : nullptr;
    return Analyze(data, node, message, odx, options);
}

// All decoded items share one project node: three of them give three units and three child
// messages with the same id, told apart by their order.
int FullConversion::Field(const CZovKVTDataBase* data, CZovKVTConfigParamField* node, StdResponseMessage& message,
                          const CZovODXField* field, const KVTResponseOptions& options) {
    const CZovKVTDataField* decoded = data ? data->fn_AsField() : nullptr;
    if (!decoded) return 1;
    message.units.push_back(ContainerUnit(node->GetId()));
    StdResponseMessage child = ChildOf(message, node->GetId());
    const CZovODXBasicStructure* itemStructure = field ? field->GetBasicStructure().Get() : nullptr;
    // The empty key is where the node for items of any position is stored; it is looked up here
    // and filled below when it is missing.
    CZovKVTConfigParamFieldItem* item = node->GetParam(std::u16string_view(u""));
    if (!item) {
        auto made = std::make_unique<CZovKVTConfigParamFieldItem>();
        const int64_t id = NextId();
        // Without an ODX description of the item the node gets an empty name, and the values in
        // the items are converted as plain parameters.
        const std::u16string itemName = itemStructure ? itemStructure->GetShortName() : std::u16string();
        made->SetId(id);
        made->SetName(itemName);
        // Taken before the move, because the field owns the item from the next step on.
        item = made.get();
        node->SetParam(std::move(made), u"");
        m_project.UpdatePtrMap(item, id);
        Announce(ZovKVTEntryKind::FieldItem, node->GetId(), id, itemName, u"");
    }
    // An item that is missing or no structure adds nothing, so it isn't in the count below either.
    for (uint32_t s = 0; s < decoded->fn_GetStructureCount(); ++s)
        Structure(decoded->fn_GetStructureByIndex(s), item, child, itemStructure, options);
    child.unitCount = int64_t(child.units.size());
    message.children.push_back(std::move(child));
    return 0;
}

// Converts a decoded trouble code: the description's unit, below it the unit of the matching DTC,
// and below that the decoded parameters. Returns 1 without a trouble code, with the description's
// unit already added.
int FullConversion::DtcDesc(const CZovKVTDataBase* data, CZovKVTConfigParamStruct* node, StdResponseMessage& message,
                            const CZovODXDtcDop* dop, const KVTResponseOptions& options) {
    const CZovKVTDataStructure* structure = data ? data->fn_AsStructure() : nullptr;
    if (!structure) return 1;
    // The options are applied to the description as a whole, by its own id.
    if (!options.empty() && !options.count(node->GetId())) return 0;
    message.units.push_back(ContainerUnit(node->GetId()));
    // A decoded DTC without a trouble code (the engine found none of the DOP's DTCs in the answer)
    // has its container unit and nothing more.
    const std::optional<std::u16string> code = ChildText(*structure, kTroubleCode);
    if (!code) return 1;
    StdResponseMessage child = ChildOf(message, node->GetId());

    // The DTC the trouble code names. When none does (one the DTC-DOP does not list) the
    // description's child message stays empty.
    const CZovODXDtc* dtc = nullptr;
    // The decoded code is read as a decimal number and compared with the DTCs of the DTC-DOP. The
    // first match wins, and a text without digits matches none.
    if (dop)
        if (const std::optional<uint64_t> number = UnsignedDecimal(*code))
            for (uint32_t i = 0; i < dop->GetDtcCount() && !dtc; ++i)
                if (const CZovODXDtc* candidate = dop->GetDtcByIndex(i).Get();
                    candidate && candidate->GetTroubleCode() == *number)
                    dtc = candidate;
    if (dtc) {
        // Child may return an existing node of another class, such as one without children; the
        // cast then gives null and the DTC is left out.
        auto* dtcNode = dynamic_cast<CZovKVTConfigParamStruct*>(
            Child(*node, dtc->GetShortName(), ZovKVTEntryKind::Dtc, dtc->GetShortName()));
        if (dtcNode) {
            child.units.push_back(ContainerUnit(dtcNode->GetId()));
            StdResponseMessage dtcMessage = ChildOf(child, dtcNode->GetId());
            // Empty options let all the DTC's parameters through, since the choice was already
            // made for the description.
            const KVTResponseOptions all;
            for (uint32_t i = 0; i < structure->fn_GetParameterCount(); ++i) {
                const CZovKVTDataBase* parameter = structure->fn_GetParameterByIndex(i);
                // A DTC carries plain values alone; containers among the decoded children are
                // passed over.
                if (!parameter || !parameter->fn_AsParameter()) continue;
                const std::u16string name = parameter->fn_GetShortname();
                Parameter(parameter, Child(*dtcNode, name, ZovKVTEntryKind::Parameter, name), dtcMessage, all);
            }
            dtcMessage.unitCount = int64_t(dtcMessage.units.size());
            child.children.push_back(std::move(dtcMessage));
        }
    }
    child.unitCount = int64_t(child.units.size());
    message.children.push_back(std::move(child));
    return 0;
}

// Sends the decoded blocks (environment data, a multiplexer case or a table row) that the ODX
// object lists by name. The type behind `odx` follows from blockKind; when it is null no block is
// found, and just the node's own unit with an empty child message is left.
int FullConversion::Selecting(const CZovKVTDataBase* data, CZovKVTConfigParamStruct* node, StdResponseMessage& message,
                              int64_t blockKind, const void* odx, const KVTResponseOptions& options) {
    const CZovKVTDataStructure* structure = data ? data->fn_AsStructure() : nullptr;
    if (!structure) return 1;
    message.units.push_back(ContainerUnit(node->GetId()));
    StdResponseMessage child = ChildOf(message, node->GetId());
    for (uint32_t i = 0; i < structure->fn_GetParameterCount(); ++i) {
        const CZovKVTDataStructure* block = structure->fn_GetParameterByIndex(i)
                                                ? structure->fn_GetParameterByIndex(i)->fn_AsStructure()
                                                : nullptr;
        // Plain values next to the blocks are not sent.
        if (!block) continue;
        const std::u16string name = block->fn_GetShortname();
        // The ODX block of that short name, its parameters, and the text its container unit carries.
        const CZovODXParamContainer* container = nullptr;
        std::optional<std::u16string> text;
        // Names the child whose text already travels in the block's container unit, so that it
        // isn't sent a second time as a parameter.
        const char16_t* skipped = nullptr;
        bool found = false;
        if (blockKind == ZovKVTEntryKind::EnvData) {
            const auto* desc = static_cast<const CZovODXEnvDataDesc*>(odx);
            for (uint32_t k = 0; desc && k < desc->GetEnvDataCount() && !found; ++k)
                if (const CZovODXEnvData* envData = desc->GetEnvDataByIndex(k).Get();
                    envData && envData->GetShortName() == name) {
                    found = true;
                    container = envData;
                }
            text = ChildText(*block, kDtcLevel);
            // Environment data without a level sends an empty text, that is two zero bytes; a case
            // or row without a key sends no bytes.
            if (!text) text = u"";
            skipped = kDtcLevel;
        } else if (blockKind == ZovKVTEntryKind::MuxCase) {
            const auto* mux = static_cast<const CZovODXMux*>(odx);
            // The loop runs one step beyond the cases to try the default case last: with three
            // cases, k = 0 to 2 are the cases and k = 3 is the default. A case of the same name
            // therefore comes first.
            for (uint32_t k = 0; mux && k <= mux->GetCaseCount() && !found; ++k) {
                const CZovODXCase* muxCase =
                    k < mux->GetCaseCount() ? mux->GetCaseByIndex(k).Get() : mux->GetDefaultCase().Get();
                if (muxCase && muxCase->GetShortName() == name) {
                    found = true;
                    // May be null for a case without a structure; its decoded values are then
                    // converted as plain parameters.
                    container = muxCase->GetStructure().Get();
                }
            }
            text = ChildText(*block, kMuxKey);
            skipped = kMuxKey;
        } else {
            const auto* table = static_cast<const CZovODXTable*>(odx);
            for (uint32_t k = 0; table && k < table->GetTableRowCount() && !found; ++k)
                if (const CZovODXTableRow* row = table->GetTableRowByIndex(k).Get(); row && row->GetShortName() == name) {
                    found = true;
                    container = row->GetStructure().Get();
                    // The row's key comes from the ODX table and not from the decoded block, so no
                    // child has to be skipped.
                    text = row->GetKey();
                }
        }
        // A decoded block that the ODX object doesn't know gets no project node and isn't sent.
        if (!found) continue;
        auto* blockNode = dynamic_cast<CZovKVTConfigParamStruct*>(Child(*node, name, blockKind, name));
        // An existing node under that name without room for children can't hold the block, so the
        // block is dropped.
        if (!blockNode) continue;
        child.units.push_back(ContainerUnit(blockNode->GetId(), text));
        StdResponseMessage blockMessage = ChildOf(child, blockNode->GetId());
        for (uint32_t p = 0; p < block->fn_GetParameterCount(); ++p) {
            const CZovKVTDataBase* parameter = block->fn_GetParameterByIndex(p);
            if (!parameter || (skipped && parameter->fn_GetShortname() == skipped)) continue;
            // Inside a block the values are converted as in a structure, so they may be containers
            // again and the client's options hold for them.
            CreateParameter(parameter, blockNode, blockMessage, container, options);
        }
        blockMessage.unitCount = int64_t(blockMessage.units.size());
        child.children.push_back(std::move(blockMessage));
    }
    child.unitCount = int64_t(child.units.size());
    message.children.push_back(std::move(child));
    return 0;
}

// Holds the project lock for its scope.
class ProjectLockScope {
public:
    // The destructor unlocks on each way out of the scope, including a `continue` and an
    // exception.
    explicit ProjectLockScope(IZovKVTProjectLock& lock) : m_lock(lock) { m_lock.LockProject(); }
    ~ProjectLockScope() { m_lock.UnlockProject(); }
    // A copy would unlock the project a second time.
    ProjectLockScope(const ProjectLockScope&) = delete;
    ProjectLockScope& operator=(const ProjectLockScope&) = delete;

private:
    IZovKVTProjectLock& m_lock;
};

}  // namespace

void CZovKVTControlChannelProjectLock::LockProject() { m_control.LockProject(); }
void CZovKVTControlChannelProjectLock::UnlockProject() { m_control.UnlockProject(); }

// An empty text becomes one zero UTF-16 unit, so that a value that is present but empty differs
// from one without bytes. "A" becomes 41 00, without a terminator.
std::vector<uint8_t> fn_ResponseTextBytes(const std::u16string& text) {
    if (text.empty()) return {0, 0};
    return RawBytes(text);
}

// Keyed by the unit's value, which the converters compare with node ids. When an id is given twice
// the later unit replaces the earlier one, and an empty list gives an empty map, which selects
// everything.
KVTResponseOptions fn_CreateResponseOptions(const std::vector<DataMessage>& options) {
    KVTResponseOptions map;
    for (const DataMessage& unit : options) map.insert_or_assign(unit.value, unit);
    return map;
}

// Finds the configured response by its ODX id; the first match wins. The entry still belongs to
// the service, so the pointer is good only as long as the project isn't changed, which is why the
// caller holds the project lock.
CZovKVTConfigResponseEx* CZovKVTResponseConversion::fn_FindLegacyResponseEntry(
    const CZovKVTConfigServiceEx& serviceEntry, const CZovKVTDataResponse& decoded) {
    const std::u16string id = decoded.fn_GetResponseId();
    for (int i = 0; i < serviceEntry.GetResponseCount(); ++i)
        if (CZovKVTConfigResponseEx* entry = serviceEntry.GetResponseByIndex(i); entry && entry->GetODXId() == id)
            return entry;
    return nullptr;
}

// Positive responses are searched before negative ones, so a positive one is taken if both lists
// have the id. Null means that the service has no response of that id.
CZovODXResponse* CZovKVTResponseConversion::fn_FindOdxResponse(CZovODXService& odxService,
                                                               const CZovKVTDataResponse& decoded) {
    const std::u16string id = decoded.fn_GetResponseId();
    for (uint32_t i = 0; i < odxService.GetPosResponseCount(); ++i)
        if (CZovODXPosResponse* response = odxService.GetPosResponseByIndex(i).Get(); response && response->GetID() == id)
            return response;
    for (uint32_t i = 0; i < odxService.GetNegResponseCount(); ++i)
        if (CZovODXResponse* response = odxService.GetNegResponseByIndex(i).Get(); response && response->GetID() == id)
            return response;
    return nullptr;
}

// Gives the project's entry for this response, or adds one with the next server id and announces
// it below the service. It changes the project, so the project lock must be held.
CZovKVTConfigResponseEx* CZovKVTResponseConversion::fn_FindOrMakeResponseEntry(CZovKVTConfigFileEx& project,
                                                                               CZovKVTConfigServiceEx& serviceEntry,
                                                                               const CZovKVTDataResponse& decoded,
                                                                               OdxStructureCountMessage& announcements) {
    const std::u16string id = decoded.fn_GetResponseId();
    if (CZovKVTConfigResponseEx* entry = serviceEntry.GetResponseByName(id)) return entry;
    auto entry = std::make_unique<CZovKVTConfigResponseEx>();
    // Takes the id from the same counter as the nodes, so responses and nodes don't share a
    // number.
    const int64_t newId = project.GetLastIdServer() + 1;
    project.SetLastIdServer(newId);
    entry->SetODXId(id);
    entry->SetId(newId);
    const bool negative = decoded.fn_GetIsNegResponse() == 1;
    if (negative) entry->SetNegResponse(true);
    // Kept before the move, since the service owns the entry afterwards and `entry` is empty.
    CZovKVTConfigResponseEx* placed = entry.get();
    serviceEntry.AddResponse(std::move(entry));
    project.UpdatePtrMap(placed, newId);
    announcements.items.push_back(OdxStructureMessage{
        negative ? ZovKVTEntryKind::NegativeResponse : ZovKVTEntryKind::PositiveResponse, serviceEntry.GetId(), newId,
        id, {}});
    return placed;
}

// Fills the message from the first decoded data structure. A response without data leaves the
// message untouched and is no error; the result is 0 in both cases.
int CZovKVTResponseConversion::fn_ConvertResponse(const CZovKVTDataResponse& decoded,
                                                  const CZovKVTConfigResponseEx& entry, int64_t entryId,
                                                  StdResponseMessage& message) {
    const CZovKVTDataStructure* data = decoded.fn_GetDataCount() ? decoded.fn_GetDataByIndex(0) : nullptr;
    if (!data) return 0;
    message.responseId = entryId;
    // The root structure adds a single container unit, and everything else lies in its child
    // message.
    message.unitCount = 1;
    message.timestamp = int64_t(decoded.fn_GetTimestamp());
    if (const CZovKVTConfigParamStruct* root = entry.GetParams()) AnalyzeLegacy(data, root, message);
    return 0;
}

// Makes sure that the response has a root node with an id, then converts the first data structure
// below it. As in the legacy way, a response without data leaves the message untouched and returns
// 0.
int CZovKVTResponseConversion::fn_ConvertResponse(const CZovODXDiagLayer* layer, const CZovKVTDataResponse& decoded,
                                                  CZovKVTConfigResponseEx& entry, int64_t entryId,
                                                  StdResponseMessage& message, CZovODXResponse* odxResponse,
                                                  OdxStructureCountMessage& announcements,
                                                  const KVTResponseOptions& options, CZovKVTConfigFileEx& project) {
    const CZovKVTDataStructure* data = decoded.fn_GetDataCount() ? decoded.fn_GetDataByIndex(0) : nullptr;
    if (!data) return 0;
    CZovKVTConfigParamStruct* root = entry.GetParams();
    // An id of 0 marks a root that has not been given one yet. Such a root is kept together with
    // its children and just gets an id and a name; a missing root is created first.
    if (!root || root->GetId() == 0) {
        const int64_t id = project.GetLastIdServer() + 1;
        project.SetLastIdServer(id);
        if (!root) {
            entry.SetParams(std::make_unique<CZovKVTConfigParamStruct>());
            root = entry.GetParams();
        }
        root->SetId(id);
        root->SetName(decoded.fn_GetResponseId());
        project.UpdatePtrMap(root, id);
        // Announced before the conversion starts, so that it comes ahead of the announcements of
        // the nodes below it.
        announcements.items.push_back(OdxStructureMessage{ZovKVTEntryKind::Structure, entryId, id, root->GetName(), {}});
    }
    message.responseId = entryId;
    message.timestamp = int64_t(decoded.fn_GetTimestamp());
    FullConversion conversion(layer, project, announcements);
    // The ODX response itself serves as the parameter container that describes the top level of
    // the data.
    conversion.Structure(data, root, message, odxResponse, options);
    // This is 1 when the data was a structure, for the root's own unit.
    message.unitCount = int64_t(message.units.size());
    return 0;
}

// Converts the responses with the configured nodes alone and adds nothing to the project.
// Responses without a configured entry are dropped, so the result can be shorter than the input.
// The lock is taken anew for each response, which lets other users of the project in between.
std::vector<StdResponseMessage> CZovKVTResponseConversion::fn_ConvertResponsesLegacy(
    const CZovKVTConfigServiceEx& serviceEntry, const KVTDataResponseList& decoded, IZovKVTProjectLock& lock) {
    std::vector<StdResponseMessage> messages;
    for (const CZovKVTDataResponse& response : decoded) {
        // The configured tree is read under the project lock: a 700 meanwhile may replace nodes.
        ProjectLockScope scope(lock);
        const CZovKVTConfigResponseEx* entry = fn_FindLegacyResponseEntry(serviceEntry, response);
        if (!entry) continue;
        StdResponseMessage message;
        // The legacy way marks its messages as having no children; ChildOf hands the mark on to
        // the nested ones.
        message.hasChildren = false;
        message.isLast = true;
        fn_ConvertResponse(response, *entry, entry->GetId(), message);
        messages.push_back(std::move(message));
    }
    return messages;
}

// Converts the responses along their ODX description and extends the project where nodes are
// missing. The nodes made for a response are collected in one announcement message, and a response
// that needed none adds no message to the list.
std::vector<StdResponseMessage> CZovKVTResponseConversion::fn_ConvertResponsesFull(
    CZovODXService& odxService, CZovKVTConfigServiceEx& serviceEntry, const KVTDataResponseList& decoded,
    const KVTResponseOptions& options, CZovKVTConfigFileEx& project, IZovKVTProjectLock& lock,
    std::vector<OdxStructureCountMessage>& announcements, Zov::Lock::CSrwLock* odxLock) {
    std::vector<StdResponseMessage> messages;
    for (const CZovKVTDataResponse& response : decoded) {
        OdxStructureCountMessage made;
        StdResponseMessage message;
        message.hasChildren = true;
        message.isLast = true;
        {
            // Held for the whole response: the nodes the conversion walks must not be replaced
            // by a 700 of the same session meanwhile.
            ProjectLockScope scope(lock);
            // Optional because the caller may pass no ODX lock. It is taken after the project lock
            // and released before it, an order that other code using both must follow.
            std::optional<Zov::Lock::CGuardShared> shared;
            if (odxLock) shared.emplace(*odxLock);
            CZovODXResponse* odxResponse = fn_FindOdxResponse(odxService, response);
            // Checked before the project entry is looked up or made, so a response unknown to the
            // service leaves no node behind. Both locks are released by the `continue`.
            if (!odxResponse) continue;
            CZovKVTConfigResponseEx* entry = fn_FindOrMakeResponseEntry(project, serviceEntry, response, made);
            fn_ConvertResponse(odxService.GetDiagLayer().Get(), response, *entry, entry->GetId(), message, odxResponse,
                               made, options, project);
        }
        // Both locks are already released here, as the scope above covers just the conversion.
        if (!made.items.empty()) announcements.push_back(std::move(made));
        messages.push_back(std::move(message));
    }
    return messages;
}
