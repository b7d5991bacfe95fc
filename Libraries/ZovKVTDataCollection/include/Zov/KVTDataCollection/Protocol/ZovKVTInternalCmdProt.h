#pragma once
// Adapter of the internal-command protocol ("ZOV_INTERNALCMD.COMPARAM.ID", protocol id -1):
// services addressed to the runtime itself. No channel is opened; the request PDU is executed
// here and the reply is read back in place of a bus answer.
//
// Request: command id (u32 LE) and its arguments. Reply: the command id and its data, or
// FF FF FF FF and an error code (u32 LE): 2 wrong request length, 3 unknown command.
//   0 (net, baud rate): enter (baud rate != 0) or remove (0) the net's baud rate
//   1: list the net -> baud rate map, 8 bytes an entry, ascending nets
//   2 (value): set the map's reset value;  3: read it

#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>

#include <cstdint>

class CZovKVTInternalCmdProt : public CZovKVTProtocol {
public:
    static constexpr uint32_t CMD_SET_NET_BAUDRATE = 0;
    static constexpr uint32_t CMD_LIST_NET_BAUDRATES = 1;
    static constexpr uint32_t CMD_SET_RESET_VALUE = 2;
    static constexpr uint32_t CMD_GET_RESET_VALUE = 3;
    static constexpr uint32_t REPLY_ERROR = 0xFFFFFFFF;
    static constexpr uint32_t ERROR_LENGTH = 2;
    static constexpr uint32_t ERROR_UNKNOWN_COMMAND = 3;

    CZovKVTInternalCmdProt() = default;
    ~CZovKVTInternalCmdProt() override;

    // Executes the request and keeps its reply (an error reply too) in place of the last one.
    void fn_SendRequest(const KVTByteArray& request);
    // Copies the kept reply into `reply`, sets the time stamp to 0 and answers the length.
    uint32_t fn_GetReply(KVTByteArray& reply, uint32_t& timestamp) const;

private:
    KVTByteArray m_reply;
};
