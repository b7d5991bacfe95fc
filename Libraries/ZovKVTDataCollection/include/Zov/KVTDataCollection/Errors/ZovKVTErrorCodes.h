#pragma once
// 32-bit error codes of the engine and the runtime core, and the runtime error numbers that
// clients are told. A code is laid out as family (high 16 bits) and number (low 16 bits);
// codes of the pass-through library, the CAN driver access library and the protocol libraries
// arrive as those libraries report them and are not named here.

#include <cstdint>

// Engine and runtime core codes (family 0x9000 to 0x9007).
inline constexpr uint32_t KVT_DC_ODX_INVALID_CONFIG_PARAM = 0x90000008;
inline constexpr uint32_t DATA_SERVICE_ID_NOT_FOUND = 0x90010008;
inline constexpr uint32_t DATA_SERVICE_ID_NOT_DEFINED = 0x90010009;
inline constexpr uint32_t DATA_COMPARAM_PROTOCOL_NOT_SUPPORTED = 0x90020001;
inline constexpr uint32_t DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED = 0x90030001;
inline constexpr uint32_t DATA_DATA_TYP_NOT_SUPPORTED = 0x90030002;
inline constexpr uint32_t DATA_DATA_DIAGCODEDTYPE_NOT_SUPPORTED = 0x90030003;
inline constexpr uint32_t DATA_DATA_PARAMTYPE_NOT_SUPPORTED = 0x90030004;
inline constexpr uint32_t DATA_DATA_MISSING_ODX_COMPONENT = 0x90030005;
inline constexpr uint32_t DATA_DATA_COMPLEXDOP_NOT_SUPPORTED = 0x90030006;
inline constexpr uint32_t DATA_DATA_NO_MATCHING_RESPONSE = 0x90030007;
inline constexpr uint32_t DATA_DATA_SIZE = 0x90030008;
inline constexpr uint32_t DATA_SYSTEM_ERROR = 0x90040000;
inline constexpr uint32_t DATA_RUNTIME_PROJECTFILE = 0x90070000;
inline constexpr uint32_t DATA_RUNTIME_COMMAND = 0x90070001;
// Result of a PDU extraction whose value lies outside the received PDU; never raised.
inline constexpr uint32_t DATA_RUNTIME_PDU_SMALL = 0x90070002;
inline constexpr uint32_t DATA_RUNTIME_REQUEST_FIELD = 0x90070003;

// Runtime error numbers of table 0, as clients know them. 29 to 52 and 53 to 79 stand for
// the D-PDU API codes and a few K-line codes and carry no name of their own.
enum KVTRuntimeError : int64_t {
    RT_ERROR_HARDWARE_INIT_FAILED = 1,
    RT_ERROR_PROJECTFILE_LOAD_ERROR = 2,
    RT_ERROR_SERVICE_INIT_FAILED = 3,
    RT_ERROR_SERVICE_TIMEOUT = 4,
    RT_ERROR_SERVICE_INVALID_PROTOCOL_SEQUENCE = 5,
    RT_ERROR_SERVICE_INVALID_PROTOCOL_MESSAGE = 6,
    RT_ERROR_SERVICE_INVALID_CONFIGURATION = 7,
    RT_ERROR_BUFFER_OVERFLOW = 8,
    RT_ERROR_BUSOFF = 9,
    RT_ERROR_ERRORPASSIVE = 10,
    RT_ERROR_TX_TIMEOUT = 11,
    RT_ERROR_TX_ERROR = 12,
    RT_ERROR_PROTOCOL_UNSUPPORTED = 13,
    RT_ERROR_ODX_ELEMENT_UNSUPPORTED = 14,
    RT_ERROR_ODX_ELEMENT_MISSING = 15,
    RT_ERROR_ODXFILE_LOAD_ERROR = 16,
    RT_ERROR_COMPARAM_LOAD_ERROR = 17,
    RT_ERROR_SHOULD_NOT_HAPPEN = 18,
    RT_ERROR_KVADRA_INIT_FAILED = 19,
    RT_ERROR_PROTDLL_INIT_FAILED = 20,
    RT_ERROR_ADDRESS_CLAIMING = 21,
    RT_ERROR_DATABASE_INIT_FAILED = 22,
    RT_ERROR_UNKNOWN = 23,
    RT_ERROR_ODX_NO_MATCHING_RESPONSE = 24,
};
