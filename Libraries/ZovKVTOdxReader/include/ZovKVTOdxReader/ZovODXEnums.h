#pragma once
// Enumerations of the ODX data description model. Their numbers are stored in the binary
// container and used by the engine's typed values, so they never change.

#include <cstdint>

// BASE-DATA-TYPE of coded and physical types.
enum enumDataType : int32_t {
    DATATYPE_NONE = -1,  // absent, or a literal not listed
    DATATYPE_A_INT32 = 0,
    DATATYPE_A_UINT32 = 1,
    DATATYPE_A_FLOAT32 = 2,
    DATATYPE_A_FLOAT64 = 3,
    DATATYPE_A_ASCIISTRING = 4,
    DATATYPE_A_UTF8STRING = 5,
    DATATYPE_A_UNICODE2STRING = 6,
    DATATYPE_A_BYTEFIELD = 7,
};

// BASE-TYPE-ENCODING of coded types.
enum enumEncoding : int32_t {
    ENCODING_NONE = -1,  // the literal NONE, an unknown literal, or absent without a default
    ENCODING_BCD_P = 0,
    ENCODING_BCD_UP = 1,
    ENCODING_1C = 2,
    ENCODING_2C = 3,
    ENCODING_SM = 4,
    ENCODING_UTF8 = 5,
    ENCODING_UCS2 = 6,
    ENCODING_ISO_8859_1 = 7,
    ENCODING_ISO_8859_2 = 8,
    ENCODING_WINDOWS_1252 = 9,
    ENCODING_FLOAT_DEFAULT = 10,  // given to A_FLOAT32 / A_FLOAT64 when the attribute is absent
};

// TERMINATION of a min-max length type.
enum enumTermination : int32_t {
    TERMINATION_END_OF_PDU = 0,
    TERMINATION_ZERO = 1,
    TERMINATION_HEX_FF = 2,
};

// CATEGORY of a COMPU-METHOD (an unknown text counts as IDENTICAL).
enum enumCompuCategory : int32_t {
    COMPU_IDENTICAL = 0,
    COMPU_LINEAR = 1,
    COMPU_SCALE_LINEAR = 2,
    COMPU_TEXTTABLE = 3,
    COMPU_COMPUCODE = 4,
    COMPU_TAB_INTP = 5,
    COMPU_RAT_FUNC = 6,
    COMPU_SCALE_RAT_FUNC = 7,
};

// INTERVAL-TYPE of a limit (an unknown literal counts as CLOSED).
enum enumIntervalType : int32_t {
    INTERVAL_OPEN = 0,
    INTERVAL_CLOSED = 1,
    INTERVAL_INFINITE = 2,
};

// VALIDITY of a scale constraint (an unknown literal counts as VALID).
enum enumValidType : int32_t {
    VALIDITY_VALID = 0,
    VALIDITY_NOT_VALID = 1,
    VALIDITY_NOT_DEFINED = 2,
    VALIDITY_NOT_AVAILABLE = 3,
};

// DISPLAY-RADIX of a physical type (an unknown literal counts as DEC).
enum enumRadix : int32_t {
    RADIX_HEX = 1,
    RADIX_DEC = 2,
    RADIX_BIN = 3,
    RADIX_OCT = 4,
};

// CATEGORY of a UNIT-GROUP (an unknown text counts as COUNTRY).
enum enumGroupCategory : int32_t {
    GROUP_COUNTRY = 0,
    GROUP_EQUIV_UNITS = 1,
};
