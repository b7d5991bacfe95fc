// Names of the 32-bit family codes (error type -1): family in the upper 16 bits (the part
// of the system that raises the code), number in the lower 16 bits. Clients match on these
// names: keep them exactly as they are, spelling included.

#include <algorithm>
#include <array>

#include "ErrorTables.h"

namespace Zov::ProtEC {
namespace {

// The array takes its size from the rows, so a new code needs only a line at its place in the
// order. Compare whole codes when placing it: 0x0003000C is family 3, number 12, and belongs after
// 0x0003000B and before 0x0004xxxx. The numbers have gaps, for instance 0x00010015 is followed by
// 0x00010064, and 0x00030019 by 0x00030020, so a code can't serve as an index. The codes are
// unsigned, which puts the 0x9000 families last; as signed 32-bit values they would be negative
// and sort first.
constexpr std::array kFamilyErrorNames{
    // 0x0000: SAE J2534 pass-through status codes
    FamilyErrorName{0x00000000u, u"STATUS_NOERROR"},
    FamilyErrorName{0x00000001u, u"ERR_NOT_SUPPORTED"},
    FamilyErrorName{0x00000002u, u"ERR_INVALID_CHANNEL_ID"},
    FamilyErrorName{0x00000003u, u"ERR_INVALID_PROTOCOL_ID"},
    FamilyErrorName{0x00000004u, u"ERR_NULLPARAMETER"},
    FamilyErrorName{0x00000005u, u"ERR_INVALID_IOCTL_VALUE"},
    FamilyErrorName{0x00000006u, u"ERR_INVALID_FLAGS"},
    FamilyErrorName{0x00000007u, u"ERR_FAILED"},
    FamilyErrorName{0x00000008u, u"ERR_DEVICE_NOT_CONNECTED"},
    FamilyErrorName{0x00000009u, u"ERR_TIMEOUT"},
    FamilyErrorName{0x0000000Au, u"ERR_INVALID_MSG"},
    FamilyErrorName{0x0000000Bu, u"ERR_INVALID_TIME_INTERVAL"},
    FamilyErrorName{0x0000000Cu, u"ERR_EXCEEDED_LIMIT"},
    FamilyErrorName{0x0000000Du, u"ERR_INVALID_MSG_ID"},
    FamilyErrorName{0x0000000Eu, u"ERR_INVALID_ERRORID"},
    FamilyErrorName{0x0000000Fu, u"ERR_INVALID_IOCTL_ID"},
    FamilyErrorName{0x00000010u, u"ERR_BUFFER_EMPTY"},
    FamilyErrorName{0x00000011u, u"ERR_BUFFER_FULL"},
    FamilyErrorName{0x00000012u, u"ERR_BUFFER_OVERFLOW"},
    FamilyErrorName{0x00000013u, u"ERR_PIN_INVALID"},
    FamilyErrorName{0x00000014u, u"ERR_CHANNEL_IN_USE"},
    FamilyErrorName{0x00000015u, u"ERR_MSG_PROTOCOL_ID"},

    // 0x0001: CAN driver access library
    FamilyErrorName{0x00010001u, u"KVADRALIB_RX_TIMEOUT"},
    FamilyErrorName{0x00010002u, u"KVADRALIB_TX_TIMEOUT"},
    FamilyErrorName{0x00010003u, u"KVADRALIB_CONTR_BUSOFF"},
    FamilyErrorName{0x00010004u, u"KVADRALIB_NO_ID_ENABLED"},
    FamilyErrorName{0x00010005u, u"KVADRALIB_ID_ALREADY_ENABLED"},
    FamilyErrorName{0x00010006u, u"KVADRALIB_ID_NOT_ENABLED"},
    FamilyErrorName{0x00010007u, u"KVADRALIB_INVALID_PARAMETER"},
    FamilyErrorName{0x00010008u, u"KVADRALIB_INVALID_HANDLE"},
    FamilyErrorName{0x00010009u, u"KVADRALIB_TOO_MANY_HANDLES"},
    FamilyErrorName{0x0001000Au, u"KVADRALIB_INIT_ERROR"},
    FamilyErrorName{0x0001000Bu, u"KVADRALIB_RESET_ERROR"},
    FamilyErrorName{0x0001000Cu, u"KVADRALIB_DRIVER_ERROR"},
    FamilyErrorName{0x0001000Du, u"KVADRALIB_DLL_ALREADY_INIT"},
    FamilyErrorName{0x0001000Eu, u"KVADRALIB_CHANNEL_NOT_INITIALIZED"},
    FamilyErrorName{0x0001000Fu, u"KVADRALIB_TX_ERROR"},
    FamilyErrorName{0x00010010u, u"KVADRALIB_NO_SHAREDMEMORY"},
    FamilyErrorName{0x00010011u, u"KVADRALIB_HARDWARE_NOT_FOUND"},
    FamilyErrorName{0x00010012u, u"KVADRALIB_INVALID_NETNUMBER"},
    FamilyErrorName{0x00010013u, u"KVADRALIB_TOO_MANY_J2534_RANGES"},
    FamilyErrorName{0x00010014u, u"KVADRALIB_TOO_MANY_J2534_2_FILTERS"},
    FamilyErrorName{0x00010015u, u"KVADRALIB_DRIVER_NOT_INSTALLED"},
    FamilyErrorName{0x00010064u, u"KVADRALIB_DEVICE_INFO_NOTAIVAILABLE"},
    FamilyErrorName{0x00010065u, u"KVADRALIB_DEVICE_NOHW_ADDRESS"},
    FamilyErrorName{0x00010066u, u"KVADRALIB_NO_INTERRUPT_EVENT"},
    FamilyErrorName{0x00010067u, u"KVADRALIB_NO_INTERRUPT_EVENT_SET"},
    FamilyErrorName{0x00010068u, u"KVADRALIB_GET_MUTEX_FAILED"},
    FamilyErrorName{0x00010069u, u"KVADRALIB_NO_SHARED_MEMORY"},
    FamilyErrorName{0x0001006Au, u"KVADRALIB_NET_NOT_AVAILABLE"},
    FamilyErrorName{0x0001006Bu, u"KVADRALIB_SETBAUDRATE_TIMEOUT"},
    FamilyErrorName{0x0001006Cu, u"KVADRALIB_EXE_ALREADYSTARTED"},
    FamilyErrorName{0x0001006Du, u"KVADRALIB_NOTABLE_TOCREATE_SHAREDMEMORY"},
    FamilyErrorName{0x000100C8u, u"KVADRALIB_HARDWARENOTACTIVE"},
    FamilyErrorName{0x0001012Cu, u"KVADRALIB_NOSUCCESS"},
    FamilyErrorName{0x0001012Du, u"KVADRALIB_CANT_LOAD_ZOVCANDRVDLL"},
    FamilyErrorName{0x0001012Eu, u"KVADRALIB_INTERFACEFUNCTION_UNKNOWN"},
    FamilyErrorName{0x0001012Fu, u"KVADRALIB_BUS_OFF"},
    FamilyErrorName{0x00010130u, u"KVADRALIB_TRANSMIT_ERROR"},
    FamilyErrorName{0x00010131u, u"KVADRALIB_RBUFOVERFLOW"},
    FamilyErrorName{0x00010132u, u"KVADRALIB_HWRBUFOVERFLOW"},
    FamilyErrorName{0x00010133u, u"KVADRALIB_ERRORPASSIVE"},

    // 0x0002: generic diagnostic protocol library
    FamilyErrorName{0x00020001u, u"GD_NEG_RESPONSE"},
    FamilyErrorName{0x00020002u, u"GD_INVALID_SIZE_ERROR"},
    FamilyErrorName{0x00020003u, u"GD_UNDEFINED_SERVICE"},
    FamilyErrorName{0x00020004u, u"GD_UNKNOWN_PROTOCOL_ID"},
    FamilyErrorName{0x00020005u, u"GD_UNKNOWN_IOCTL_ID"},
    FamilyErrorName{0x00020006u, u"GD_ERROR_NULLPARAMETER"},
    FamilyErrorName{0x00020007u, u"GD_INVALID_CONFIG_CALL"},
    FamilyErrorName{0x00020008u, u"GD_INVALID_MSG"},
    FamilyErrorName{0x00020009u, u"GD_INVALID_FUNCTION"},
    FamilyErrorName{0x0002000Au, u"GD_INVALID_DLL"},

    // 0x0003: ISO 15765 protocol library (0x3000C on: its D-PDU API back-end)
    FamilyErrorName{0x00030001u, u"ISO15765_NEG_RESPONSE"},
    FamilyErrorName{0x00030002u, u"ISO15765_INVALID_SIZE_ERROR"},
    FamilyErrorName{0x00030003u, u"ISO15765_UNDEFINED_SERVICE"},
    FamilyErrorName{0x00030004u, u"ISO15765_UNKNOWN_PROTOCOL_ID"},
    FamilyErrorName{0x00030005u, u"ISO15765_UNKNOWN_IOCTL_ID"},
    FamilyErrorName{0x00030006u, u"ISO15765_ERROR_NULLPARAMETER"},
    FamilyErrorName{0x00030007u, u"ISO15765_INVALID_CONFIG_CALL"},
    FamilyErrorName{0x00030008u, u"ISO15765_UNKNOWN_PROTOCOL"},
    FamilyErrorName{0x00030009u, u"ISO15765_TIMEOUT"},
    FamilyErrorName{0x0003000Au, u"ISO15765_WRONG_SEQUENCE_NUMBER"},
    FamilyErrorName{0x0003000Bu, u"ISO15765_ECU_USED_BY_ANOTHER_PROCESS"},
    FamilyErrorName{0x0003000Cu, u"ISO15765_PDU_NO_DEVICE"},
    FamilyErrorName{0x0003000Du, u"ISO15765_PDU_ERROR_RESSOURCE_SET"},
    FamilyErrorName{0x0003000Eu, u"ISO15765_PDU_SET_BAUDRATE_FAILED"},
    FamilyErrorName{0x0003000Fu, u"ISO15765_PDU_LOAD_PDUAPI_FAILED"},
    FamilyErrorName{0x00030010u, u"ISO15765_PDU_CONSTRUCT_FAILED"},
    FamilyErrorName{0x00030011u, u"ISO15765_PDU_CREATE_LOGLINK_FAILED"},
    FamilyErrorName{0x00030012u, u"ISO15765_PDU_REGISTER_EVENT_FAILED"},
    FamilyErrorName{0x00030013u, u"ISO15765_PDU_TOO_MUCH_CONFIGS"},
    FamilyErrorName{0x00030014u, u"ISO15765_PDU_NO_RESSOUCES"},
    FamilyErrorName{0x00030015u, u"ISO15765_PDU_STARTCOMPRIMITIVE_FAILED"},
    FamilyErrorName{0x00030016u, u"ISO15765_PDU_STOPCOMPRIMITIVE_FAILED"},
    FamilyErrorName{0x00030017u, u"ISO15765_PDU_SENDRECVCOMPRIMITIVE_FAILED"},
    FamilyErrorName{0x00030018u, u"ISO15765_PDU_TX_ERROR"},
    FamilyErrorName{0x00030019u, u"ISO15765_PDU_RX_ERROR"},
    FamilyErrorName{0x00030020u, u"ISO15765_PDU_PROT_ERROR"},
    FamilyErrorName{0x00030021u, u"ISO15765_PDU_LOST_COMM_ERROR"},
    FamilyErrorName{0x00030022u, u"ISO15765_PDU_HWFAULT_ERROR"},
    FamilyErrorName{0x00030023u, u"ISO15765_PDU_UNDEFINED_ERROR"},
    FamilyErrorName{0x00030024u, u"ISO15765_PDU_NO_REGISTRY_ENTRY"},
    FamilyErrorName{0x00030025u, u"ISO15765_PDU_RX_TIMEOUT"},
    FamilyErrorName{0x00030026u, u"ISO15765_PDU_CONFIGURE_FAILED"},
    FamilyErrorName{0x00030027u, u"ISO15765_PDU_NO_PDUXML"},
    FamilyErrorName{0x00030028u, u"ISO15765_PDU_API_NOT_INSTALLED"},
    FamilyErrorName{0x00030029u, u"ISO15765_PDU_INVALIDXML"},

    // 0x0004: SAE J1939 protocol library
    FamilyErrorName{0x00040001u, u"SAEJ1939_NEG_RESPONSE"},
    FamilyErrorName{0x00040002u, u"SAEJ1939_INVALID_SIZE_ERROR"},
    FamilyErrorName{0x00040003u, u"SAEJ1939_UNDEFINED_SERVICE"},
    FamilyErrorName{0x00040004u, u"SAEJ1939_UNKNOWN_PROTOCOL_ID"},
    FamilyErrorName{0x00040005u, u"SAEJ1939_UNKNOWN_IOCTL_ID"},
    FamilyErrorName{0x00040006u, u"SAEJ1939_ERROR_NULLPARAMETER"},
    FamilyErrorName{0x00040007u, u"SAEJ1939_INVALID_CONFIG_CALL"},
    FamilyErrorName{0x00040008u, u"SAEJ1939_UNKNOWN_PROTOCOL"},
    FamilyErrorName{0x00040009u, u"SAEJ1939_NOT_SUPPORTED_AT_THE_MOMENT"},
    FamilyErrorName{0x0004000Au, u"SAEJ1939_WRONG_SEQUENCE_NUMBER"},
    FamilyErrorName{0x0004000Bu, u"SAEJ1939_WRONG_ECU_EOMACK"},
    FamilyErrorName{0x0004000Cu, u"SAEJ1939_CONNECTION_CANCELED_BY_REMOTE"},
    FamilyErrorName{0x0004000Du, u"SAEJ1939_INVALID_MESSAGE"},
    FamilyErrorName{0x0004000Eu, u"SAEJ1939_RXTHREAD_START_ERROR"},
    FamilyErrorName{0x0004000Fu, u"SAEJ1939_RXTHREAD_STOP_ERROR"},
    FamilyErrorName{0x00040010u, u"SAEJ1939_INVALID_MSG"},
    FamilyErrorName{0x00040011u, u"SAEJ1939_ADDRESS_CLAIM_FAILED"},
    FamilyErrorName{0x00040012u, u"SAEJ1939_ADDRESS_LOST"},
    FamilyErrorName{0x00040013u, u"SAEJ1939_UNKNOW_ADDRESS"},
    FamilyErrorName{0x00040014u, u"SAEJ1939_INVALID_ADDRESS"},
    FamilyErrorName{0x00040015u, u"SAEJ1939_NAME_ALREADY_USED"},
    FamilyErrorName{0x00040016u, u"SAEJ1939_NO_NAME_AVAILABLE"},
    FamilyErrorName{0x00040017u, u"SAEJ1939_DESIRED_SA_NOT_AVAILABLE"},

    // 0x0005: generic protocol layer
    FamilyErrorName{0x00050001u, u"PROT_HANDLE_IS_BUSY"},
    FamilyErrorName{0x00050002u, u"PROT_NO_FREE_HANDLE_ERROR"},
    FamilyErrorName{0x00050003u, u"PROT_NULLPOINTER_ERROR"},
    FamilyErrorName{0x00050004u, u"PROT_EVENT_CREATION_ERROR"},
    FamilyErrorName{0x00050005u, u"PROT_SERVICE_THREAD_START_ERROR"},
    FamilyErrorName{0x00050006u, u"PROT_HANDLE_OUT_OF_RANGE_ERROR"},
    FamilyErrorName{0x00050007u, u"PROT_HANDLE_NOT_OPENED_ERROR"},
    FamilyErrorName{0x00050008u, u"PROT_TIMEOUT_ERROR"},
    FamilyErrorName{0x00050009u, u"PROT_CANT_LOAD_SPECIFIC_PROTOCOL_DLL"},
    FamilyErrorName{0x0005000Au, u"PROT_INTERFACEFUNCTION_UNKNOWN"},

    // 0x0006: pass-through interface library
    FamilyErrorName{0x00060001u, u"SAEJ2534_HANDLE_IS_BUSY"},
    FamilyErrorName{0x00060002u, u"SAEJ2534_NO_FREE_HANDLE_ERROR"},
    FamilyErrorName{0x00060003u, u"SAEJ2534_HANDLE_OUT_OF_RANGE_ERROR"},
    FamilyErrorName{0x00060004u, u"SAEJ2534_HANDLE_NOT_OPENED_ERROR"},
    FamilyErrorName{0x00060005u, u"SAEJ2534_CANT_LOAD_GENERIC_PROTOCOL_DLL"},
    FamilyErrorName{0x00060006u, u"SAEJ2534_INTERFACEFUNCTION_UNKNOWN"},
    FamilyErrorName{0x00060007u, u"SAEJ2534_INVALID_MSG_SIZE"},
    FamilyErrorName{0x00060008u, u"SAEJ2534_INCORRECT_ZOVCANDRV_VERSION"},

    // 0x0007: TESSEL protocol library
    FamilyErrorName{0x00070001u, u"TESSEL_NEG_RESPONSE"},
    FamilyErrorName{0x00070002u, u"TESSEL_INVALID_SIZE_ERROR"},
    FamilyErrorName{0x00070003u, u"TESSEL_UNDEFINED_SERVICE"},
    FamilyErrorName{0x00070004u, u"TESSEL_UNKNOWN_PROTOCOL_ID"},
    FamilyErrorName{0x00070005u, u"TESSEL_UNKNOWN_IOCTL_ID"},
    FamilyErrorName{0x00070006u, u"TESSEL_ERROR_NULLPARAMETER"},
    FamilyErrorName{0x00070007u, u"TESSEL_INVALID_CONFIG_CALL"},
    FamilyErrorName{0x00070008u, u"TESSEL_TOO_MUCH_DATA"},
    FamilyErrorName{0x00070009u, u"TESSEL_TIMEOUT"},
    FamilyErrorName{0x0007000Au, u"TESSEL_DOWNLOAD_DLL_NOT_FOUND"},
    FamilyErrorName{0x0007000Bu, u"TESSEL_DOWNLOAD_DLL_INVALID"},
    FamilyErrorName{0x0007000Cu, u"TESSEL_DOWNLOAD_ERROR"},
    FamilyErrorName{0x0007000Du, u"TESSEL_DOWNLOAD_IS_RUNNING"},

    // 0x000A: ODBC database protocol library
    FamilyErrorName{0x000A0001u, u"DATABASE_NEG_RESPONSE"},
    FamilyErrorName{0x000A0002u, u"DATABASE_NOT_OPEN"},
    FamilyErrorName{0x000A0003u, u"DATABASE_NO_REQUESTDATAS"},
    FamilyErrorName{0x000A0004u, u"DATABASE_REQUEST_SIZE"},
    FamilyErrorName{0x000A0006u, u"DATABASE_ERROR_NULLPARAMETER"},

    // 0x000B: file protocol library
    FamilyErrorName{0x000B0001u, u"FILE_NEG_RESPONSE"},
    FamilyErrorName{0x000B0002u, u"FILE_ERROR_ON_EXECUTING"},
    FamilyErrorName{0x000B0003u, u"FILE_ERROR_FILE_NOTOPENED"},
    FamilyErrorName{0x000B0004u, u"FILE_ERROR_WRONG_MODE"},
    FamilyErrorName{0x000B0005u, u"FILE_ERROR_EOF"},
    FamilyErrorName{0x000B0006u, u"FILE_ERROR_STRING_MISSMATCH"},
    FamilyErrorName{0x000B0007u, u"FILE_ERROR"},
    FamilyErrorName{0x000B0008u, u"FILE_ERROR_UNDEFINED_MODE"},
    FamilyErrorName{0x000B0009u, u"FILE_ERROR_TRACEFILE_OPEN"},

    // 0x000C: action-library adapter
    FamilyErrorName{0x000C0001u, u"ACTION_NEG_RESPONSE"},
    FamilyErrorName{0x000C0002u, u"ACTION_INVALID_SIZE_ERROR"},
    FamilyErrorName{0x000C0003u, u"ACTION_UNDEFINED_SERVICE"},
    FamilyErrorName{0x000C0004u, u"ACTION_UNKNOWN_PROTOCOL_ID"},
    FamilyErrorName{0x000C0005u, u"ACTION_UNKNOWN_IOCTL_ID"},
    FamilyErrorName{0x000C0006u, u"ACTION_ERROR_NULLPARAMETER"},
    FamilyErrorName{0x000C0007u, u"ACTION_INVALID_CONFIG_CALL"},
    FamilyErrorName{0x000C0008u, u"ACTION_TOO_MUCH_DATA"},
    FamilyErrorName{0x000C0009u, u"ACTION_TIMEOUT"},
    FamilyErrorName{0x000C000Au, u"ACTION_DLL_NOT_FOUND"},
    FamilyErrorName{0x000C000Bu, u"ACTION_DLL_INVALID"},
    FamilyErrorName{0x000C000Cu, u"ACTION_ERROR"},
    FamilyErrorName{0x000C000Du, u"ACTION_IS_RUNNING"},
    FamilyErrorName{0x000C000Eu, u"ACTION_NO_ACTION"},
    FamilyErrorName{0x000C000Fu, u"ACTION_VERSION_MISSMATCH"},
    FamilyErrorName{0x000C0010u, u"ACTION_EXCEPTION_OCCURRED"},

    // 0x000D: TORVANE protocol library
    FamilyErrorName{0x000D0001u, u"TORVANE_NEG_RESPONSE"},
    FamilyErrorName{0x000D0002u, u"TORVANE_INVALID_SIZE_ERROR"},
    FamilyErrorName{0x000D0003u, u"TORVANE_UNDEFINED_SERVICE"},
    FamilyErrorName{0x000D0004u, u"TORVANE_UNKNOWN_PROTOCOL_ID"},
    FamilyErrorName{0x000D0005u, u"TORVANE_UNKNOWN_IOCTL_ID"},
    FamilyErrorName{0x000D0006u, u"TORVANE_ERROR_NULLPARAMETER"},
    FamilyErrorName{0x000D0007u, u"TORVANE_INVALID_CONFIG_CALL"},
    FamilyErrorName{0x000D0008u, u"TORVANE_ERROR_BLOCKSTART"},

    // 0x000E: ZOVVESK1 protocol library
    FamilyErrorName{0x000E0001u, u"ZOVVESK1_NEG_RESPONSE"},
    FamilyErrorName{0x000E0002u, u"ZOVVESK1_INVALID_SIZE_ERROR"},
    FamilyErrorName{0x000E0003u, u"ZOVVESK1_UNDEFINED_SERVICE"},
    FamilyErrorName{0x000E0004u, u"ZOVVESK1_UNKNOWN_PROTOCOL_ID"},
    FamilyErrorName{0x000E0005u, u"ZOVVESK1_UNKNOWN_IOCTL_ID"},
    FamilyErrorName{0x000E0006u, u"ZOVVESK1_ERROR_NULLPARAMETER"},
    FamilyErrorName{0x000E0007u, u"ZOVVESK1_INVALID_CONFIG_CALL"},
    FamilyErrorName{0x000E0008u, u"ZOVVESK1_ERROR_BLOCKSTART"},

    // 0x000F: CANopen protocol library
    FamilyErrorName{0x000F0001u, u"CANOPEN_NEG_RESPONSE"},
    FamilyErrorName{0x000F0002u, u"CANOPEN_INVALID_SIZE_ERROR"},
    FamilyErrorName{0x000F0003u, u"CANOPEN_UNDEFINED_SERVICE"},
    FamilyErrorName{0x000F0004u, u"CANOPEN_UNKNOWN_PROTOCOL_ID"},
    FamilyErrorName{0x000F0005u, u"CANOPEN_UNKNOWN_IOCTL_ID"},
    FamilyErrorName{0x000F0006u, u"CANOPEN_ERROR_NULLPARAMETER"},
    FamilyErrorName{0x000F0007u, u"CANOPEN_INVALID_CONFIG_CALL"},
    FamilyErrorName{0x000F0008u, u"CANOPEN_ERROR_BLOCKSTART"},
    FamilyErrorName{0x000F0009u, u"CANOPEN_TIMEOUT"},

    // 0x0020: HOLMVIK KWP protocol library
    FamilyErrorName{0x00200001u, u"HOLMVIK_INVALID_SIZE_ERROR"},
    FamilyErrorName{0x00200002u, u"HOLMVIK_UNDEFINED_SERVICE"},
    FamilyErrorName{0x00200003u, u"HOLMVIK_TIMEOUT"},
    FamilyErrorName{0x00200004u, u"HOLMVIK_INVALID_CONFIG_CALL"},
    FamilyErrorName{0x00200005u, u"HOLMVIK_ECU_USED_BY_ANOTHER_PROCESS"},

    // 0x0030: UART protocol library
    FamilyErrorName{0x00300001u, u"UART_INVALID_SIZE_ERROR"},
    FamilyErrorName{0x00300002u, u"UART_TIMEOUT"},
    FamilyErrorName{0x00300003u, u"UART_INVALID_CONFIG_CALL"},

    // 0x0050: J1708 protocol library
    FamilyErrorName{0x00500001u, u"J1708_INVALID_SIZE_ERROR"},
    FamilyErrorName{0x00500002u, u"J1708_UNDEFINED_SERVICE"},
    FamilyErrorName{0x00500003u, u"J1708_TIMEOUT"},
    FamilyErrorName{0x00500004u, u"J1708_INVALID_CONFIG_CALL"},
    FamilyErrorName{0x00500005u, u"J1708_ECU_USED_BY_ANOTHER_PROCESS"},

    // 0x9000: runtime: service errors
    FamilyErrorName{0x90000001u, u"SERVICE_IS_RUNNING"},
    FamilyErrorName{0x90000002u, u"SERVICE_NOT_CREATED"},
    FamilyErrorName{0x90000003u, u"SERVICE_NOT_RUNNING"},
    FamilyErrorName{0x90000004u, u"SERVICE_IS_CREATED"},
    FamilyErrorName{0x90000005u, u"BUFFER_REC_ERROR"},
    FamilyErrorName{0x90000006u, u"SOCKET_DATA_REC"},
    FamilyErrorName{0x90000007u, u"ODXOBJECT_NOT_CREATED"},
    FamilyErrorName{0x90000008u, u"KVT_DC_ODX_INVALID_CONFIG_PARAM"},

    // 0x9001: runtime: data errors
    FamilyErrorName{0x90010008u, u"DATA_SERVICE_ID_NOT_FOUND"},
    FamilyErrorName{0x90010009u, u"DATA_SERVICE_ID_NOT_DEFINED"},

    // 0x9002: runtime: comparam errors
    FamilyErrorName{0x90020001u, u"DATA_COMPARAM_PROTOCOL_NOT_SUPPORTED"},

    // 0x9003: runtime: data errors
    FamilyErrorName{0x90030001u, u"DATA_DATA_DOP_CALCULATION_NOT_SUPPORTED"},
    FamilyErrorName{0x90030002u, u"DATA_DATA_TYP_NOT_SUPPORTED"},
    FamilyErrorName{0x90030003u, u"DATA_DATA_DIAGCODEDTYPE_NOT_SUPPORTED"},
    FamilyErrorName{0x90030004u, u"DATA_DATA_PARAMTYPE_NOT_SUPPORTED"},
    FamilyErrorName{0x90030005u, u"DATA_DATA_MISSING_ODX_COMPONENT"},
    FamilyErrorName{0x90030006u, u"DATA_DATA_COMPLEXDOP_NOT_SUPPORTED"},
    FamilyErrorName{0x90030007u, u"DATA_DATA_NO_MATCHING_RESPONSE"},
    FamilyErrorName{0x90030008u, u"DATA_DATA_SIZE"},

    // 0x9004: runtime: system errors
    FamilyErrorName{0x90040000u, u"DATA_SYSTEM_ERROR"},

    // 0x9007: runtime: runtime errors
    FamilyErrorName{0x90070000u, u"DATA_RUNTIME_PROJECTFILE"},
    FamilyErrorName{0x90070001u, u"DATA_RUNTIME_COMMAND"},
    FamilyErrorName{0x90070002u, u"DATA_RUNTIME_PDU_SMALL"},
    FamilyErrorName{0x90070003u, u"DATA_RUNTIME_REQUEST_FIELD"},
};

// The lookup is a binary search.
static_assert(std::ranges::adjacent_find(kFamilyErrorNames, std::ranges::greater_equal{},
                                         &FamilyErrorName::code) == kFamilyErrorNames.end(),
              "family codes must be sorted and unique");

}  // namespace

// The table is local to this source file, and this is the way to reach it. The span is a view, not
// a copy: the array has static storage and its names point to string literals, so callers may keep
// both as long as the module is loaded and must not free them. Since the table is constexpr, it is
// ready before any code runs and can be read from several threads without a lock. The rows come in
// ascending order, so a caller can search by halves, but it must still compare the code it finds,
// because a code in a gap, such as 0x000A0005, has no row.
std::span<const FamilyErrorName> FamilyErrorNames() { return kFamilyErrorNames; }

}  // namespace Zov::ProtEC
