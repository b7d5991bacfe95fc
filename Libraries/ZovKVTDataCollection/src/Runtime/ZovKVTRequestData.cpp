/*
 * Turns the units of a client's request message into the tree of values that a service request is
 * built from. fn_CreateRequestData looks up the project node of a unit's id, and
 * fn_AnalyzeConfigParamOnRequest picks the creator for that node's kind. A creator first has
 * ParentData climb towards the request and make the containers above it, so the tree grows from
 * the root down and the unit's text ends up in the parameter at the bottom. Failures leave as
 * exceptions. Apart from that, fn_GetRequestNet settles which net the request uses, and the last
 * two functions convert between texts and UTF-16LE bytes.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTRequestData.h>

#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Text.h>

#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>
#include <ZovKVTConfig/CZovKVTConfigRequestEx.h>

#include <algorithm>
#include <optional>

namespace {

// Being [[noreturn]], it lets the creators use a pointer right after its null check without an
// else branch.
[[noreturn]] void BuildFailed() { throw CZovKVTErrorRuntime(0, CZovKVTRequestData::kBuildFailedText); }

// The item position of a field item, read as wcstoul reads it (blanks, a sign, leading decimal
// digits); nullopt for a number beyond 32 bits or below 0, which names no item of any field.
std::optional<uint32_t> ItemPosition(const std::u16string& text) {
    // Parsed in 64 bits so that a large number is seen as out of range and not wrapped:
    // "4294967296" gives nullopt where 32 bits would give item 0. "-1" gives nullopt as well.
    const int64_t value = Zov::Platform::ParseInt64Lenient(text);
    if (value < 0 || value > int64_t(UINT32_MAX)) return std::nullopt;
    return uint32_t(value);
}

}  // namespace

// Units are applied in message order to the same root. The result is 0 whenever the function
// returns; an error throws and leaves in the root what the earlier units made.
int CZovKVTRequestData::fn_CreateRequestData(const StdServiceExMessage& request, const CZovKVTConfigFileEx& project,
                                             CZovKVTDataStructure& root) {
    // Only the units the message announced, and never more than it carries.
    const size_t count = request.dataCount > 0 ? std::min(size_t(request.dataCount), request.data.size()) : 0;
    // With a dataCount of 5 and 3 units carried, 3 are read; a dataCount of 0 or below reads none.
    for (size_t i = 0; i < count; ++i) {
        const DataMessage& unit = request.data[i];
        // fn_GetRequestNet reads this unit; here it must be passed over, because its value 0
        // stands for no project node.
        if (unit.value == 0) continue;  // the net number
        const std::u16string text = fn_CreateCStringFromByteArray(unit.bytes);
        const CZovKVTConfigParamBase* node = project.GetParamById(unit.value);
        if (!node) throw CZovKVTErrorSystem(7, kInvalidParameterText);
        fn_AnalyzeConfigParamOnRequest(text, root, *node);
    }
    return 0;
}

CZovKVTDataBase* CZovKVTRequestData::fn_AnalyzeConfigParamOnRequest(const std::u16string& value,
                                                                    CZovKVTDataStructure& root,
                                                                    const CZovKVTConfigParamBase& node, int depth) {
    // The depth grows by one with each step up to a parent, so a chain of parents that is too
    // long, or that leads back to itself, ends in an error and not in an exhausted stack.
    if (depth > kMaxDepth) BuildFailed();
    // Field items are structures too: the most special kind first.
    if (dynamic_cast<const CZovKVTConfigParamFieldItem*>(&node))
        return fn_CreateDataFieldItemForRequest(value, root, node, depth);
    if (dynamic_cast<const CZovKVTConfigParamField*>(&node)) return fn_CreateDataFieldForRequest(value, root, node, depth);
    if (dynamic_cast<const CZovKVTConfigParamStruct*>(&node))
        return fn_CreateDataStructureForRequest(value, root, node, depth);
    // A node of none of the kinds above is a plain parameter and takes the unit's text.
    return fn_CreateDataParameterForRequest(value, root, node, depth);
}

// Gives the data object that belongs to the node's parent, making it and its own parents on the
// way. The unit's text is only handed through, since containers don't use it.
CZovKVTDataBase* CZovKVTRequestData::ParentData(const std::u16string& value, CZovKVTDataStructure& root,
                                                const CZovKVTConfigParamBase& node, int depth) {
    Zov::Platform::SerialObject* parent = node.GetParent();
    // The climb ends here: a node directly below the request has the root structure as its parent.
    if (dynamic_cast<CZovKVTConfigRequestEx*>(parent)) return &root;
    const auto* parentNode = dynamic_cast<const CZovKVTConfigParamBase*>(parent);
    if (!parentNode) BuildFailed();  // a response's node, or a node without a parent
    return fn_AnalyzeConfigParamOnRequest(value, root, *parentNode, depth + 1);
}

// Makes no item itself. It picks one of the structures that fn_CreateDataFieldForRequest put into
// the field, so with three item nodes the index text "2" gives the third structure. A position
// without a structure fails the build.
CZovKVTDataBase* CZovKVTRequestData::fn_CreateDataFieldItemForRequest(const std::u16string& value,
                                                                      CZovKVTDataStructure& root,
                                                                      const CZovKVTConfigParamBase& node, int depth) {
    CZovKVTDataBase* parent = ParentData(value, root, node, depth);
    CZovKVTDataField* field = parent ? parent->fn_AsField() : nullptr;
    if (!field) BuildFailed();
    // The cast is valid because the dispatcher has already checked the node's class.
    const auto position = ItemPosition(static_cast<const CZovKVTConfigParamFieldItem&>(node).GetIndex());
    CZovKVTDataStructure* item = position ? field->fn_GetStructureByIndex(*position) : nullptr;
    if (!item) BuildFailed();
    return item;
}

// Makes the field in its parent structure and fills it with one empty structure for each item node
// of the project, so that the field items can be found by position afterwards.
CZovKVTDataBase* CZovKVTRequestData::fn_CreateDataFieldForRequest(const std::u16string& value,
                                                                  CZovKVTDataStructure& root,
                                                                  const CZovKVTConfigParamBase& node, int depth) {
    CZovKVTDataBase* parent = ParentData(value, root, node, depth);
    CZovKVTDataStructure* structure = parent ? parent->fn_AsStructure() : nullptr;
    if (!structure) BuildFailed();
    CZovKVTDataField* field = structure->fn_CreateNewField(node.GetName());
    if (!field) BuildFailed();
    // Units of the same field come through here again, and the items must be added just once. With
    // three item nodes the first unit adds three structures; the next one finds three and adds
    // none.
    if (field->fn_GetStructureCount() == 0) {
        const int items = static_cast<const CZovKVTConfigParamField&>(node).GetParamCount();
        for (int i = 0; i < items; ++i) field->fn_CreateNewStructure(node.GetName());
    }
    return field;
}

// Makes the structure in its parent, unless the node is the one directly below the request, which
// maps to the root and adds no level of its own.
CZovKVTDataBase* CZovKVTRequestData::fn_CreateDataStructureForRequest(const std::u16string& value,
                                                                      CZovKVTDataStructure& root,
                                                                      const CZovKVTConfigParamBase& node, int depth) {
    // The request's root node stands for the request structure itself.
    if (dynamic_cast<CZovKVTConfigRequestEx*>(node.GetParent())) return &root;
    // The parent may also be a field item, since those are structures in the data tree; a parent
    // that is no structure fails the build.
    CZovKVTDataBase* parent = ParentData(value, root, node, depth);
    CZovKVTDataStructure* structure = parent ? parent->fn_AsStructure() : nullptr;
    if (!structure) BuildFailed();
    CZovKVTDataStructure* child = structure->fn_CreateNewStructure(node.GetName());
    if (!child) BuildFailed();
    return child;
}

// The end of a unit's path: the parents are made first, then the parameter is created in them with
// the unit's text as its value.
CZovKVTDataBase* CZovKVTRequestData::fn_CreateDataParameterForRequest(const std::u16string& value,
                                                                      CZovKVTDataStructure& root,
                                                                      const CZovKVTConfigParamBase& node, int depth) {
    CZovKVTDataBase* parent = ParentData(value, root, node, depth);
    CZovKVTDataStructure* structure = parent ? parent->fn_AsStructure() : nullptr;
    if (!structure) BuildFailed();
    // An existing parameter of that name keeps its value: the first unit counts.
    CZovKVTDataParameter* parameter = structure->fn_CreateNewParameter(node.GetName(), value);
    if (!parameter) BuildFailed();
    return parameter;
}

// The net comes from the last unit with the value 0, then from an extended message's own net, then
// from the configuration.
uint32_t CZovKVTRequestData::fn_GetRequestNet(const StdServiceExMessage& request, uint32_t configuredNet) {
    std::optional<int32_t> unitNet;
    const size_t count = request.dataCount > 0 ? std::min(size_t(request.dataCount), request.data.size()) : 0;
    // A net text reads as _wtoi reads it: beyond the int range it stays at the range's end.
    for (size_t i = 0; i < count; ++i)
        if (request.data[i].value == 0)
            unitNet = Zov::Platform::ParseInt32Lenient(fn_CreateCStringFromByteArray(request.data[i].bytes));
    // A negative unit net counts as none given: with the units "5" and then "-1" the -1 replaces
    // the 5, and the message's or the configured net is used.
    if (unitNet && *unitNet >= 0) return uint32_t(*unitNet);
    // Keeps the low 32 bits of the message's net, so -1 becomes 0xFFFFFFFF.
    return request.isEx ? uint32_t(uint64_t(request.net) & 0xFFFFFFFFu) : configuredNet;
}

std::u16string CZovKVTRequestData::fn_CreateCStringFromByteArray(const std::vector<uint8_t>& bytes) {
    return Zov::Platform::Utf16LEText(bytes);
}

void CZovKVTRequestData::fn_CreateByteArrayFromCString(const std::u16string& text, std::vector<uint8_t>& bytes) {
    // An empty text still becomes one zero UTF-16 unit, that is two zero bytes. Other texts get no
    // terminator: "AB" becomes 41 00 42 00.
    if (text.empty()) {
        bytes.assign(2, 0);
        return;
    }
    Zov::Platform::ByteWriter units(text.size() * 2);
    units.Utf16LE(text);
    bytes.insert(bytes.end(), units.Data().begin(), units.Data().end());
}
