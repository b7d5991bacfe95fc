#pragma once
// The communication half of the service executor. For a diag comm of the ODX model it finds
// the protocol that the diag comm's comparam spec stands for, opens a pass-through channel for
// it, names the protocol library the pass-through library must load, creates the protocol
// adapter, sets CAN net and baud rate, lets the adapter configure the protocol from the
// comparams, and afterwards sends request PDUs and reads answer PDUs. The channel stays open
// between services while the protocol and the net stay the same.
//
// One object is used by one thread at a time. The process-wide net -> baud rate map is read
// under its mutex, which is held only for the lookup and never across a pass-through call.

#include <Zov/J2534/PassThruCodes.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTComparams.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>
#include <Zov/PassThruBinding/Zov00132Api.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CZovODXDiagComm;
class CZovKVTDataStructure;

class CZovKVTDiagComm {
public:
    // Protocol id of the in-process internal commands: no channel is opened for it.
    static constexpr uint32_t PROTOCOL_INTERNAL_CMD = 0xFFFFFFFFu;
    static constexpr uint32_t PROTOCOL_RAW_CAN = Zov::J2534::PROTOCOL_RAWCAN;
    // Flags of every PassThruConnect: the pass-through library accepts its own protocol ids
    // and hands the protocol libraries' codes back unchanged.
    static constexpr uint32_t CONNECT_FLAGS = Zov::J2534::INTERNAL_RESULT_CODES;
    // PDUs up to this size go out in one message; longer ones in chunks of 4 + 4124 bytes.
    static constexpr uint32_t MAX_SINGLE_MESSAGE_PDU = PASSTHRU_MSG_DATA_SIZE;
    static constexpr uint32_t CHUNK_PAYLOAD = Zov::J2534::Pieces::kPieceBytes;
    // Largest answer the engine accepts, as for every PDU it codes: an announced length
    // beyond it is refused before anything is allocated.
    static constexpr uint32_t MAX_ANSWER_LENGTH = Zov::J2534::Pieces::kLargestRequest;
    // Size of the buffer fn_GetDLLNameOfProtocol fills.
    static constexpr size_t DLL_NAME_CAPACITY = 256;

    // The pass-through library is looked for where the binding looks by default.
    CZovKVTDiagComm();
    // As above, but `passThruFolder` (chosen by the host, e.g. a test) is searched first.
    explicit CZovKVTDiagComm(std::filesystem::path passThruFolder);
    CZovKVTDiagComm(const CZovKVTDiagComm&) = delete;
    CZovKVTDiagComm& operator=(const CZovKVTDiagComm&) = delete;
    // Closes the protocol; the binding then frees the library.
    virtual ~CZovKVTDiagComm();

    // Opens, reuses or reopens the channel and configures the protocol for the diag comm.
    // 0 (also without a diag comm); failures are thrown as engine errors.
    uint32_t fn_SetCommunicationParameter(uint32_t net, CZovODXDiagComm* diagComm);
    // Without an adapter: opens the protocol of the comparam spec and sets net and baud rate. 0.
    uint32_t fn_PreConfigureCommunication(const std::u16string& comparamSpecId, uint32_t net, uint32_t baudrate);
    // The adapter's preparation and finishing of a service; 0 without an adapter.
    uint32_t fn_PreService();
    uint32_t fn_PostService();
    // 0 sent, 1 the protocol library reported a negative answer of the ECU; other failures
    // are thrown.
    uint32_t fn_SendPDU(const KVTByteArray& pdu);
    // Reads one answer into `pdu` within what is left of the response time-out after
    // `elapsedMs`. 0 an answer was read (its first message's time stamp in `timestamp`),
    // 1 nothing arrived before the time-out and this is not the first answer; other failures,
    // a time-out before the first answer and an incomplete answer are thrown.
    uint32_t fn_GetPDU(KVTByteArray& pdu, uint32_t& timestamp, uint32_t elapsedMs, bool firstAnswer);
    // Closes the protocol (the runtime core resets a logical channel). 0.
    uint32_t fn_StopCommunication();

protected:
    // Appends one expected-byte pattern and one mask per response of the diag comm for the
    // request PDU (pattern i and mask i belong to the same response). Does nothing here and
    // answers 0; the service executor builds them.
    virtual int fn_DoAnalyze(CZovODXDiagComm* diagComm, const KVTByteArray& request, std::vector<KVTByteArray>& patterns,
                             std::vector<KVTByteArray>& masks);

    // The same as the public overload, for a diag comm already seen through the adapters'
    // view. An empty comparam spec ID means the diag comm has no comparam spec.
    uint32_t fn_SetCommunicationParameter(uint32_t net, const IZovKVTDiagCommComparams* diagComm);

    uint32_t fn_OpenProtocol(const std::u16string& comparamSpecId);
    uint32_t fn_CloseProtocol();
    uint32_t fn_CreateProtocol(uint32_t protocolId);
    uint32_t fn_DestroyProtocol();
    // The file name of the protocol library for the id, zero-terminated; empty for raw CAN,
    // the internal commands and ids without a library.
    uint32_t fn_GetDLLNameOfProtocol(uint32_t protocolId, char (&dllName)[DLL_NAME_CAPACITY]);
    uint32_t fn_OpenCAN(uint32_t net, uint32_t baudrate);
    uint32_t fn_ChangeBaudrate(uint32_t baudrate);

    uint8_t fn_GetFillByte();
    // Forwards to the adapter; they require one (an engine error without).
    void fn_FilterRequestIn(KVTByteArray& pdu);
    void fn_FilterRequestOut(KVTByteArray& pdu);
    void fn_FilterResponseIn(KVTByteArray& pdu);
    void fn_FilterResponseOut(KVTByteArray& pdu);

    // Rebuilds the overrides from the top-level request parameters named "#" + comparam ID.
    // 1 when overrides exist now or existed before, else 0.
    int fn_SetOverwrittenComparams(const CZovKVTDataStructure* request);
    void fn_AddOverwrittenComparam(const std::u16string& comparamId, const std::u16string& value);
    // The override's value text, or empty.
    std::u16string fn_ReadOverwrittenComparam(const std::u16string& comparamId) const;
    void fn_ClearOverwrittenComparams();

    // ODX ID of a COMPARAM-SPEC -> protocol id; case-sensitive.
    std::map<std::u16string, uint32_t> m_mapProtocols;
    // Comparam ODX ID -> value text: the comparam overrides of the current request.
    KVTComparamOverrides m_mapOverwrittenComparams;
    // The pass-through library and the open channel.
    CZov00132Api m_api;
    uint32_t m_ulConnectFlags = CONNECT_FLAGS;
    // Protocol of the existing adapter (its last value after a close).
    uint32_t m_ulProtocolId = PROTOCOL_INTERNAL_CMD;
    // 1 after an adapter was created for another protocol id than before; cleared when the
    // baud rate is set.
    uint8_t m_ucProtocolChanged = 0;
    // CAN net and baud rate last set.
    uint32_t m_ulCurrentNet = 0;
    uint32_t m_ulCurrentBaudrate = 0;
    // Time budget of the answers, ms, from the adapter.
    uint32_t m_ulResponseTimeout = 0;
    // Time-out of writes, ms, from the adapter (the response time-out unless the protocol
    // library times the exchange itself).
    uint32_t m_ulWriteTimeout = 0;
    std::unique_ptr<CZovKVTProtocol> m_pProtocol;
    // ODX ID of the diag comm whose comparams were last applied (the service executor writes
    // it; closing empties it).
    std::u16string m_strLastConfiguredServiceId;

private:
    void fn_FillProtocolTable();
    // Keeps the channel while protocol and net stay the same and configures the protocol
    // again; otherwise (re)opens it.
    void fn_Configure(uint32_t net, const IZovKVTDiagCommComparams* diagComm, const std::u16string& specId);
    // Opens the protocol of the comparam spec, then sets net and baud rate and configures it when the
    // new adapter allows it.
    void fn_OpenAndConfigure(uint32_t net, const IZovKVTDiagCommComparams* diagComm, const std::u16string& specId);

    // True while the open channel has had its net and baud rate set since it was connected.
    bool m_bChannelNetSet = false;
};
