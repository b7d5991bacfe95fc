#ifndef ZOV_J2534_ZOVPASSTHRU_H
#define ZOV_J2534_ZOVPASSTHRU_H
/* The flat C interface of the pass-through library ZOV00132: the SAE J2534 (02.02) message
 * record and the signatures of its entry points. The record crosses a C ABI between
 * separately loaded libraries, so it stays a plain C struct; the original interface's
 * `unsigned long` is 32 bits wide there and is uint32_t here. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PASSTHRU_MSG_DATA_SIZE 4128u

typedef struct PASSTHRU_MSG {
    uint32_t ProtocolID;
    uint32_t RxStatus;
    uint32_t TxFlags;
    uint32_t Timestamp;
    uint32_t DataSize;
    uint32_t ExtraDataIndex;
    unsigned char Data[PASSTHRU_MSG_DATA_SIZE];
} PASSTHRU_MSG;

/* Status codes the engine itself looks at. */
#define ZOV_PASSTHRU_STATUS_NOERROR 0x00u
#define ZOV_PASSTHRU_ERR_INVALID_CHANNEL_ID 0x02u
#define ZOV_PASSTHRU_ERR_NULL_PARAMETER 0x04u
#define ZOV_PASSTHRU_ERR_FAILED 0x07u
#define ZOV_PASSTHRU_ERR_TIMEOUT 0x09u
#define ZOV_PASSTHRU_ERR_BUFFER_EMPTY 0x10u

/* Protocol ids, connect flags, filter types and IOCTL ids used by the engine. */
#define ZOV_PASSTHRU_PROTOCOL_CAN 5u
#define ZOV_PASSTHRU_PROTOCOL_RAW_CAN 0x10004u
#define ZOV_PASSTHRU_PROTOCOL_J1939 0x10001u
#define ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL 0x200u
#define ZOV_PASSTHRU_PASS_FILTER 1u
#define ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER 8u
#define ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS 10u
#define ZOV_PASSTHRU_IOCTL_SET_PROTOCOL_LIBRARY 0x20000u
#define ZOV_PASSTHRU_IOCTL_SET_NET_BAUDRATE 0x20001u
#define ZOV_PASSTHRU_IOCTL_RAW_CAN_FILTER_CONFIG 0x20002u

typedef uint32_t (*PFN_PassThruConnect)(uint32_t protocolId, uint32_t flags, uint32_t* channelId);
typedef uint32_t (*PFN_PassThruDisconnect)(uint32_t channelId);
typedef uint32_t (*PFN_PassThruReadMsgs)(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* numMsgs,
                                         uint32_t timeout);
typedef uint32_t (*PFN_PassThruWriteMsgs)(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* numMsgs,
                                          uint32_t timeout);
typedef uint32_t (*PFN_PassThruStartPeriodicMsg)(uint32_t channelId, PASSTHRU_MSG* msg, uint32_t* msgId,
                                                 uint32_t timeInterval);
typedef uint32_t (*PFN_PassThruStopPeriodicMsg)(uint32_t channelId, uint32_t msgId);
typedef uint32_t (*PFN_PassThruStartMsgFilter)(uint32_t channelId, uint32_t filterType, PASSTHRU_MSG* maskMsg,
                                               PASSTHRU_MSG* patternMsg, PASSTHRU_MSG* flowControlMsg,
                                               uint32_t* filterId);
typedef uint32_t (*PFN_PassThruStopMsgFilter)(uint32_t channelId, uint32_t filterId);
typedef uint32_t (*PFN_PassThruSetProgrammingVoltage)(uint32_t pinNumber, uint32_t voltage);
typedef uint32_t (*PFN_PassThruReadVersion)(char* firmwareVersion, char* dllVersion, char* apiVersion);
typedef uint32_t (*PFN_PassThruGetLastError)(char* errorDescription);
typedef uint32_t (*PFN_PassThruIoctl)(uint32_t channelId, uint32_t ioctlId, void* input, void* output);

#ifdef __cplusplus
}  /* extern "C" */

#include <cstddef>
static_assert(sizeof(PASSTHRU_MSG) == 4152, "PASSTHRU_MSG is 6 x u32 + 4128 data bytes");
static_assert(offsetof(PASSTHRU_MSG, ExtraDataIndex) == 20 && offsetof(PASSTHRU_MSG, Data) == 24,
              "PASSTHRU_MSG fields are packed in J2534 order");
#endif

#endif
