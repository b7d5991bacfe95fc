#pragma once
// What the parameter layout reads of one ODX parameter: its kind, its ODX positions, the model
// objects its value is coded with and its fixed texts. Filled from the ODX parameter classes
// (DOP references already resolved against the diag layer), so the layout and the packer do
// not depend on how the model stores parameters.

#include <cstdint>
#include <string>

class CZovODXDopBase;
class CZovODXDiagCodedType;

enum class EZovKVTParamKind {
    Value,                 // VALUE
    CodedConst,            // CODED-CONST
    PhysConst,             // PHYS-CONST
    TableKey,              // TABLE-KEY
    TableStruct,           // TABLE-STRUCT
    LengthKey,             // LENGTH-KEY
    Reserved,              // RESERVED
    MatchingRequestParam,  // MATCHING-REQUEST-PARAM
    Unsupported,           // any other parameter class
};

// How a TABLE-KEY names its row.
enum class EZovKVTTableKeyForm {
    None,   // neither TABLE-REF nor TABLE-ROW-REF
    Table,  // TABLE-REF: the row is chosen by the node's value text
    Row,    // TABLE-ROW-REF: a fixed row, whose KEY is the value text
};

struct CZovKVTParamSource {
    EZovKVTParamKind kind = EZovKVTParamKind::Unsupported;
    // BYTE-POSITION (when present) and BIT-POSITION of a positionable parameter.
    bool hasBytePosition = false;
    uint32_t bytePosition = 0;
    uint32_t bitPosition = 0;
    // VALUE, PHYS-CONST, LENGTH-KEY: the parameter's DOP; TABLE-KEY: the KEY-DOP of its table
    // (or of its row's table). Null when there is none.
    const CZovODXDopBase* dop = nullptr;
    // CODED-CONST, RESERVED: the parameter's own coded type; null when absent.
    const CZovODXDiagCodedType* codedType = nullptr;
    // VALUE: PHYSICAL-DEFAULT-VALUE; PHYS-CONST: PHYS-CONSTANT-VALUE; CODED-CONST, RESERVED:
    // CODED-VALUE; TABLE-KEY of the Row form: the row's KEY.
    std::u16string text;
    EZovKVTTableKeyForm tableKeyForm = EZovKVTTableKeyForm::None;
    // RESERVED: BIT-LENGTH.
    uint32_t bitLength = 0;
    // MATCHING-REQUEST-PARAM: BYTE-LENGTH.
    uint32_t byteLength = 0;
};
