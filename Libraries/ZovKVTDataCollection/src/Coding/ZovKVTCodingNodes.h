#pragma once
// Data-tree steps shared by the DOP and parameter coders: taking a parameter's node, growing a
// node and its ancestors, placing a node at an ODX BYTE-POSITION, the texts written into
// decoded nodes and the delivery of TEXTTABLE mappings.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <cstdint>
#include <string>

class CZovKVTDataBase;
class CZovKVTDataParameter;
class CZovKVTDataStructure;
class CZovKVTPackExtractPDU;
class CZovODXDiagLayer;
class CZovODXParam;

namespace KVTCodingNodes {

// The structure the node is, or null.
CZovKVTDataStructure* AsStructure(CZovKVTDataBase* node);

// The parameter's node in structure (`fn_CreateNewParameterDc`); a structure that is null, or
// that holds a structure or field under that name, raises CZovKVTErrorSystem DATA_SYSTEM_ERROR.
CZovKVTDataParameter* ParameterNode(CZovKVTDataBase* structure, const CZovODXParam* param);
CZovKVTDataParameter* ParameterNode(CZovKVTDataStructure& structure, const std::u16string& name);
// The structure node of that name in structure; another class under the name raises as above.
CZovKVTDataStructure* StructureNode(CZovKVTDataStructure& structure, const std::u16string& name);

// Refuses a structure node nested deeper than any database needs: a structure that contains
// itself (directly or through fields, cases or rows) would otherwise recurse without end.
// Raises CZovKVTErrorODX DATA_DATA_SIZE "Structures nested too deeply".
void CheckNesting(const CZovKVTDataBase& node);

// Whether the parameter is positionable and has a BYTE-POSITION; *bytePosition gets it.
bool HasBytePosition(const CZovODXParam* param, uint32_t* bytePosition);

// The node's size and that of every ancestor grow by n (never past 32 bits).
void Grow(CZovKVTDataBase& node, uint64_t n);
// Grows the node to byteSize when it is smaller.
void GrowTo(CZovKVTDataBase& node, uint32_t byteSize);

// Places target at base's PDU position plus bytePosition; with coverToEndOf, its size becomes
// the distance from there to that node's end (0 when the end lies before it).
void PlaceAt(CZovKVTDataBase& target, const CZovKVTDataBase* base, uint32_t bytePosition,
             const CZovKVTDataBase* coverToEndOf);

// The text of a decoded physical value: its formatted value, or with validityText for a value
// that is not VALID "NOT-VALID", "NOT-DEFINED", "NOT-AVAILABLE" (and empty for other validities).
std::u16string ValueText(const CZovKVTDataValue& value, bool validityText);
// node's value text becomes ValueText(value, validityText); a number's text is written into the
// node without a string of its own.
void SetValueText(CZovKVTDataBase& node, const CZovKVTDataValue& value, bool validityText);

// Decodes the parameter into node with the packer. With textTableMapping and a TEXTTABLE
// value, node is renamed to the short name followed by "__Mappings__" and flagged as mapping,
// and a new node of the short name in structure gets the coded number and the unit. Answers
// the node that is to receive the physical text (node itself in every case); *result gets the
// packer's result.
CZovKVTDataParameter* ExtractDelivering(CZovKVTPackExtractPDU& packer, const CZovODXDiagLayer* diagLayer,
                                        const CZovODXParam* param, const KVTByteArray& response,
                                        CZovKVTDataStructure& structure, CZovKVTDataParameter* node,
                                        bool textTableMapping, int* result);

}  // namespace KVTCodingNodes
