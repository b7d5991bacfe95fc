#pragma once
// Builds the engine's request data tree for one service request from the session's project. A
// client sends no tree: each data unit names a parameter node of the project by its id and
// carries the value as UTF-16LE text; the project's parameter tree above that node says where
// the value belongs, and the structures, fields and field items on the way are made as needed.

#include <Zov/KVT/CommLayer/MessageRecords.h>

#include <cstdint>
#include <string>
#include <vector>

class CZovKVTConfigFileEx;
class CZovKVTConfigParamBase;
class CZovKVTDataBase;
class CZovKVTDataStructure;

class CZovKVTRequestData {
public:
    // Error texts of the failures (the codes are those of the engine's error classes).
    static constexpr const char16_t* kInvalidParameterText = u"Service configuration, invalid parameter";
    static constexpr const char16_t* kBuildFailedText = u"Creating of Request-Data Failed";
    // Parameter trees deeper than this are refused as malformed (a parent chain that loops).
    static constexpr int kMaxDepth = 256;

    // Fills `root` from the request's first dataCount units (units of value 0 carry the net and
    // are skipped). 0; throws CZovKVTErrorSystem (code 7) for an id that names no node of the
    // project and CZovKVTErrorRuntime (code 0) when the project's tree does not fit the data
    // tree; units handled before stay in the tree.
    static int fn_CreateRequestData(const StdServiceExMessage& request, const CZovKVTConfigFileEx& project,
                                    CZovKVTDataStructure& root);

    // The data node that stands for a project node, its parents made first.
    static CZovKVTDataBase* fn_AnalyzeConfigParamOnRequest(const std::u16string& value, CZovKVTDataStructure& root,
                                                           const CZovKVTConfigParamBase& node, int depth = 0);
    static CZovKVTDataBase* fn_CreateDataFieldItemForRequest(const std::u16string& value, CZovKVTDataStructure& root,
                                                             const CZovKVTConfigParamBase& node, int depth);
    static CZovKVTDataBase* fn_CreateDataFieldForRequest(const std::u16string& value, CZovKVTDataStructure& root,
                                                         const CZovKVTConfigParamBase& node, int depth);
    static CZovKVTDataBase* fn_CreateDataStructureForRequest(const std::u16string& value, CZovKVTDataStructure& root,
                                                             const CZovKVTConfigParamBase& node, int depth);
    static CZovKVTDataBase* fn_CreateDataParameterForRequest(const std::u16string& value, CZovKVTDataStructure& root,
                                                             const CZovKVTConfigParamBase& node, int depth);

    // The net a request runs on (service executions and ECU variant queries alike): the last of
    // its first dataCount units of value 0 names it as text, read as _wtoi reads a number (blanks,
    // a sign, the leading decimal digits, 0 without any, the int range at most); a negative number
    // names none. Without such a number the configured net, which a 109 unit (isEx) replaces by
    // its own.
    static uint32_t fn_GetRequestNet(const StdServiceExMessage& request, uint32_t configuredNet);

    // UTF-16LE, low byte first; an odd last byte is dropped.
    static std::u16string fn_CreateCStringFromByteArray(const std::vector<uint8_t>& bytes);
    // Appends each character as two bytes, low byte first; an empty text gives the two bytes 0, 0.
    static void fn_CreateByteArrayFromCString(const std::u16string& text, std::vector<uint8_t>& bytes);

private:
    // The data node of the node's parent: the root for the request entry, else the parent node's.
    static CZovKVTDataBase* ParentData(const std::u16string& value, CZovKVTDataStructure& root,
                                       const CZovKVTConfigParamBase& node, int depth);
};
