/*
 * Describes the binary interface to a D-PDU API library: constants, records and function pointer
 * types. The records cross into a separately loaded library, so field order, widths and pointer
 * types have to match what that library was built with. A request goes out as a primitive with a
 * control record that lists the expected responses. Its outcome comes back as event items, fetched
 * one by one in the callback, whose type tells how to read their data. Each fetched item goes back
 * to the API through its destroy entry after its content is copied.
 */
#pragma once
// The part of the D-PDU API (ISO 22900-2) that the ISO 15765 library uses: its records, the
// values it passes and reads, and the entry points it binds by name. Shared with the stand-in
// library of the tests.

#include <cstdint>

namespace Zov::DPdu {

using UNUM8 = uint8_t;
using UNUM32 = uint32_t;
using CHAR8 = char;
using T_PDU_ERROR = uint32_t;

inline constexpr T_PDU_ERROR kNoError = 0;
// A start of a primitive that failed because the communication to the interface was lost.
inline constexpr T_PDU_ERROR kStartFailedLostComm = 163;

inline constexpr UNUM32 kIdUndefined = 0xFFFFFFFE;  // PDU_ID_UNDEF

// Item types.
inline constexpr UNUM32 kItemParam = 0x1200;
inline constexpr UNUM32 kItemResult = 0x1300;
// The item's data is a single UNUM32, one of the status values below; Transact's callback side
// ignores values it does not know.
inline constexpr UNUM32 kItemStatus = 0x1301;
inline constexpr UNUM32 kItemError = 0x1302;
inline constexpr UNUM32 kItemModuleIds = 0x1600;
inline constexpr UNUM32 kItemUniqueRespIdTable = 0x1700;

// Object types of PDUGetObjectId.
inline constexpr UNUM32 kObjectProtocol = 0x8021;
inline constexpr UNUM32 kObjectBusType = 0x8022;
inline constexpr UNUM32 kObjectComParam = 0x8024;
inline constexpr UNUM32 kObjectPinType = 0x8025;

// Communication primitive types.
inline constexpr UNUM32 kStartComm = 0x8001;
inline constexpr UNUM32 kStopComm = 0x8002;
// Transact runs this after setting CP_P2Max, which it gives in microseconds: a time-out of 1000 ms
// is set as 1000000.
inline constexpr UNUM32 kUpdateParam = 0x8003;
// The data passed with it starts at the service byte. The API builds the header itself, so
// Transact first drops 4 bytes on CAN, 5 with extended addressing and none on K-Line.
inline constexpr UNUM32 kSendRecv = 0x8004;

// Status values of status items.
inline constexpr UNUM32 kPrimitiveFinished = 0x8012;
// Counts as lost communication unless the item names the primitive that Transact withdrew itself
// after a time-out.
inline constexpr UNUM32 kPrimitiveCancelled = 0x8013;
inline constexpr UNUM32 kLinkOffline = 0x8050;
// Only confirms; unlike the offline and not available values it does not make a reinitialisation
// due.
inline constexpr UNUM32 kLinkCommStarted = 0x8052;
inline constexpr UNUM32 kModuleNotAvailable = 0x8062;

// Data types of communication parameters.
inline constexpr UNUM32 kParamUnum8 = 0x101;
// Signed types are written through the unsigned type of the same width, which stores the same
// bits.
inline constexpr UNUM32 kParamSnum8 = 0x102;
inline constexpr UNUM32 kParamUnum16 = 0x103;
inline constexpr UNUM32 kParamSnum16 = 0x104;
inline constexpr UNUM32 kParamUnum32 = 0x105;
inline constexpr UNUM32 kParamSnum32 = 0x106;

// Expected response types.
inline constexpr UNUM32 kExpectPositive = 0;
inline constexpr UNUM32 kExpectNegative = 1;

// The common head of the item records. Each of them begins with ItemType, which is why an event
// item can be cast to this type when it is destroyed.
struct PDU_ITEM {
    UNUM32 ItemType;
};

struct PDU_FLAG_DATA {
    UNUM32 NumFlagBytes;
    UNUM8* pFlagData;
};

struct PDU_PIN_DATA {
    UNUM32 DLCPinNumber;
    UNUM32 DLCPinTypeId;
};

struct PDU_RSC_DATA {
    UNUM32 BusTypeId;
    UNUM32 ProtocolId;
    UNUM32 NumPinData;
    PDU_PIN_DATA* pDLCPinData;
};

struct PDU_MODULE_DATA {
    UNUM32 ModuleTypeId;
    UNUM32 hMod;
    CHAR8* pVendorModuleName;
    CHAR8* pVendorAdditionalInfo;
    UNUM32 ModuleStatus;
};

struct PDU_MODULE_ITEM {
    UNUM32 ItemType;
    UNUM32 NumEntries;
    PDU_MODULE_DATA* pModuleData;
};

struct PDU_PARAM_ITEM {
    UNUM32 ItemType;
    UNUM32 ComParamId;
    UNUM32 ComParamDataType;
    UNUM32 ComParamClass;
    // Points to storage whose width ComParamDataType tells; writing with another width would
    // overrun it or leave part of the old value.
    void* pComParamData;
};

struct PDU_ECU_UNIQUE_RESP_DATA {
    UNUM32 UniqueRespIdentifier;
    UNUM32 NumParamItems;
    PDU_PARAM_ITEM* pParams;
};

struct PDU_UNIQUE_RESP_ID_TABLE_ITEM {
    UNUM32 ItemType;
    UNUM32 NumEntries;
    PDU_ECU_UNIQUE_RESP_DATA* pUniqueData;
};

// Mask and pattern are two arrays of NumMaskPatternBytes bytes each. For service 0x22 Transact
// expects 0x62 as positive and 0x7F 0x22 as negative response, with all mask bits set.
struct PDU_EXP_RESP_DATA {
    UNUM32 ResponseType;
    UNUM32 AcceptanceId;
    UNUM32 NumMaskPatternBytes;
    UNUM8* pMaskData;
    UNUM8* pPatternData;
    UNUM32 NumUniqueRespIds;
    UNUM32* pUniqueRespIds;
};

// Transact sends once and receives once; for a receive-only handle NumSendCycles is 0, so the
// primitive only listens. The response array must hold NumPossibleExpectedResponses entries.
struct PDU_COP_CTRL_DATA {
    UNUM32 Time;
    int32_t NumSendCycles;
    int32_t NumReceiveCycles;
    UNUM32 TempParamUpdate;
    PDU_FLAG_DATA TxFlag;
    UNUM32 NumPossibleExpectedResponses;
    PDU_EXP_RESP_DATA* pExpectedResponseArray;
};

struct PDU_EVENT_ITEM {
    UNUM32 ItemType;
    // A waiting request accepts a result or error with its own handle or with 0, and passes over
    // those of other primitives.
    UNUM32 hCop;
    void* pCoPTag;
    // Wraps after 2^32 microseconds, about 71.6 minutes. TakeItem sees a smaller value than the
    // last as a wrap and adds 42949672 units of 100 us for it.
    UNUM32 Timestamp;  // microseconds
    void* pData;       // PDU_RESULT_DATA, PDU_ERROR_DATA or the status value (UNUM32)
};

struct PDU_RESULT_DATA {
    PDU_FLAG_DATA RxFlag;
    UNUM32 UniqueRespIdentifier;
    UNUM32 AcceptanceId;
    PDU_FLAG_DATA TimestampFlags;
    UNUM32 TxMsgDoneTimestamp;
    UNUM32 StartMsgTimestamp;
    void* pExtraInfo;
    UNUM32 NumDataBytes;
    // Belongs to the item, so the bytes are copied before the item is destroyed; a null pointer
    // gives an empty result.
    UNUM8* pDataBytes;
};

struct PDU_ERROR_DATA {
    UNUM32 ErrorCodeId;
    UNUM32 ExtraErrorInfoId;
};

using EventCallback = void (*)(UNUM32 eventType, UNUM32 hMod, UNUM32 hCll, void* cllTag, void* apiTag);

// Entry points that the library calls (the others are bound but not used).
using PFN_Construct = T_PDU_ERROR (*)(CHAR8* options, void* apiTag);
using PFN_Destruct = T_PDU_ERROR (*)();
using PFN_ModuleConnect = T_PDU_ERROR (*)(UNUM32 hMod);
using PFN_GetModuleIds = T_PDU_ERROR (*)(PDU_MODULE_ITEM** modules);
using PFN_GetObjectId = T_PDU_ERROR (*)(UNUM32 objectType, CHAR8* shortName, UNUM32* id);
using PFN_CreateComLogicalLink = T_PDU_ERROR (*)(UNUM32 hMod, PDU_RSC_DATA* resource, UNUM32 resourceId, void* cllTag,
                                                 UNUM32* hCll, PDU_FLAG_DATA* createFlags);
using PFN_RegisterEventCallback = T_PDU_ERROR (*)(UNUM32 hMod, UNUM32 hCll, EventCallback callback);
using PFN_Link = T_PDU_ERROR (*)(UNUM32 hMod, UNUM32 hCll);  // PDUConnect, PDUDisconnect
using PFN_GetComParam = T_PDU_ERROR (*)(UNUM32 hMod, UNUM32 hCll, UNUM32 paramId, PDU_PARAM_ITEM** item);
using PFN_SetComParam = T_PDU_ERROR (*)(UNUM32 hMod, UNUM32 hCll, PDU_PARAM_ITEM* item);
using PFN_StartComPrimitive = T_PDU_ERROR (*)(UNUM32 hMod, UNUM32 hCll, UNUM32 type, UNUM32 dataSize, UNUM8* data,
                                              PDU_COP_CTRL_DATA* control, void* copTag, UNUM32* hCop);
using PFN_CancelComPrimitive = T_PDU_ERROR (*)(UNUM32 hMod, UNUM32 hCll, UNUM32 hCop);
using PFN_GetEventItem = T_PDU_ERROR (*)(UNUM32 hMod, UNUM32 hCll, PDU_EVENT_ITEM** item);
using PFN_DestroyItem = T_PDU_ERROR (*)(PDU_ITEM* item);
using PFN_GetUniqueRespIdTable = T_PDU_ERROR (*)(UNUM32 hMod, UNUM32 hCll, PDU_UNIQUE_RESP_ID_TABLE_ITEM** table);
using PFN_SetUniqueRespIdTable = T_PDU_ERROR (*)(UNUM32 hMod, UNUM32 hCll, PDU_UNIQUE_RESP_ID_TABLE_ITEM* table);

}  // namespace Zov::DPdu
