/*
 * Executes small binary commands that set or read the net baud rate map and its reset value. A
 * request runs completely inside fn_SendRequest, on the caller's thread, and its reply is kept in
 * the object until fn_GetReply copies it out, so the send has to come first. A reply starts with a
 * 32-bit code, least significant byte first: the command itself on success, the error marker
 * otherwise. The map is shared with other threads, so access to it happens under the comparam
 * mutex guard.
 */
#include <Zov/KVTDataCollection/Protocol/ZovKVTInternalCmdProt.h>

#include <Zov/KVTDataCollection/Protocol/ZovKVTNetBaudrateMap.h>
#include <Zov/Platform/ByteCodec.h>

namespace {

void Append32(KVTByteArray& bytes, uint32_t value) {
    uint8_t le[4];
    Zov::Platform::StoreLE32(le, value);
    bytes.insert(bytes.end(), le, le + 4);
}

KVTByteArray Reply(uint32_t code) {
    KVTByteArray reply;
    Append32(reply, code);
    return reply;
}

KVTByteArray ErrorReply(uint32_t error) {
    KVTByteArray reply = Reply(CZovKVTInternalCmdProt::REPLY_ERROR);
    Append32(reply, error);
    return reply;
}

KVTByteArray Execute(const KVTByteArray& request) {
    // The command word needs four bytes before it can be read. Each case then demands its exact
    // total length, such as 12 for command, net and baud rate, so surplus bytes are refused too.
    if (request.size() < 4) return ErrorReply(CZovKVTInternalCmdProt::ERROR_LENGTH);
    Zov::Platform::ByteReader in(request.data(), request.size());
    const uint32_t command = in.U32();
    namespace map = ZovKVTNetBaudrateMap;
    switch (command) {
        case CZovKVTInternalCmdProt::CMD_SET_NET_BAUDRATE: {
            if (request.size() != 12) return ErrorReply(CZovKVTInternalCmdProt::ERROR_LENGTH);
            const uint32_t net = in.U32();
            const uint32_t baudrate = in.U32();
            CZovKVTComparamMutexGuard guard;
            // A baud rate of 0 removes the net's entry instead of storing it.
            map::fn_SetLocked(net, baudrate);
            return Reply(command);
        }
        case CZovKVTInternalCmdProt::CMD_LIST_NET_BAUDRATES: {
            if (request.size() != 4) return ErrorReply(CZovKVTInternalCmdProt::ERROR_LENGTH);
            std::vector<std::pair<uint32_t, uint32_t>> entries;
            {
                // The guard covers just the copy; the reply is built from the snapshot after the
                // mutex is free again.
                CZovKVTComparamMutexGuard guard;
                entries = map::fn_EntriesLocked();
            }
            // The reply takes 4 + 8 * n bytes: 4 for an empty map, 20 for two entries.
            KVTByteArray reply = Reply(command);
            for (const auto& [net, baudrate] : entries) {
                Append32(reply, net);
                Append32(reply, baudrate);
            }
            return reply;
        }
        case CZovKVTInternalCmdProt::CMD_SET_RESET_VALUE: {
            if (request.size() != 8) return ErrorReply(CZovKVTInternalCmdProt::ERROR_LENGTH);
            const uint32_t value = in.U32();
            CZovKVTComparamMutexGuard guard;
            map::fn_SetResetValueLocked(value);
            return Reply(command);
        }
        case CZovKVTInternalCmdProt::CMD_GET_RESET_VALUE: {
            if (request.size() != 4) return ErrorReply(CZovKVTInternalCmdProt::ERROR_LENGTH);
            uint32_t value = 0;
            {
                CZovKVTComparamMutexGuard guard;
                value = map::fn_GetResetValueLocked();
            }
            KVTByteArray reply = Reply(command);
            Append32(reply, value);
            return reply;
        }
        default:
            return ErrorReply(CZovKVTInternalCmdProt::ERROR_UNKNOWN_COMMAND);
    }
}

}  // namespace

CZovKVTInternalCmdProt::~CZovKVTInternalCmdProt() = default;

void CZovKVTInternalCmdProt::fn_SendRequest(const KVTByteArray& request) {
    m_reply = Execute(request);
}

uint32_t CZovKVTInternalCmdProt::fn_GetReply(KVTByteArray& reply, uint32_t& timestamp) const {
    // Copied, not consumed: further calls return the same bytes until the next request replaces
    // them.
    reply = m_reply;
    timestamp = 0;
    return static_cast<uint32_t>(m_reply.size());
}
