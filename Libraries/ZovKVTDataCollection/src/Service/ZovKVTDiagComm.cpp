#include <Zov/KVTDataCollection/Service/ZovKVTDiagComm.h>

#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Protocol/ActionProts.h>
#include <Zov/KVTDataCollection/Protocol/HostServiceProts.h>
#include <Zov/KVTDataCollection/Protocol/Iso15765Prot.h>
#include <Zov/KVTDataCollection/Protocol/J1939Prot.h>
#include <Zov/KVTDataCollection/Protocol/RecordProts.h>
#include <Zov/KVTDataCollection/Protocol/SerialLineProts.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTInternalCmdProt.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTNetBaudrateMap.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTRawCanProt.h>
#include <Zov/KVTDataCollection/Service/ZovKVTOdxDiagCommComparams.h>
#include <Zov/J2534/PassThruPieces.h>
#include <Zov/KVT/CommLayer/WireCodec.h>
#include <Zov/Platform/ByteCodec.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace {

using Zov::Platform::LoadLE32;
using Zov::Platform::StoreLE32;

// What the pass-through library loads for a protocol id, and the adapter that configures it.
struct ProtocolRow {
    uint32_t protocolId;
    const char* libraryName;  // empty: raw CAN channel or no channel
    std::unique_ptr<CZovKVTProtocol> (*create)();
};

template <class Adapter>
std::unique_ptr<CZovKVTProtocol> Make() {
    return std::make_unique<Adapter>();
}

constexpr ProtocolRow kProtocols[] = {
    {KVTRecordProtocolId::GD, "ZovGD001.dll", Make<CZovKVTGDProt>},
    {ZOV_PASSTHRU_PROTOCOL_J1939, "ZovJ1939.dll", Make<CZovKVTJ1939Prot>},
    {KVTRecordProtocolId::TESSEL, "ZovTessel1.dll", Make<CZovKVTTesselProt>},
    {KVTHostServiceProtocolId::DATABASE, "ZovDB001.dll", Make<CZovKVTDbProt>},
    {ZOV_PASSTHRU_PROTOCOL_RAW_CAN, "", Make<CZovKVTRawCanProt>},
    {KVTHostServiceProtocolId::FILE, "ZovFile1.dll", Make<CZovKVTFileProt>},
    {KVTActionProtocolId::DOWNLOAD, "ZovDown1.dll", Make<CZovKVTDownloadProt>},
    {KVTRecordProtocolId::CAN_OPEN, "ZovCanOp.dll", Make<CZovKVTCanOpenProt>},
    {KVTRecordProtocolId::TLXV, "ZovTLXV1.dll", Make<CZovKVTTorvaneTLXV>},
    {KVTHostServiceProtocolId::GROUPWARE, "ZovVesk1.dll", Make<CZovKVTLotusNotesProt>},
    {KVTRecordProtocolId::VEMBA, "ZovVemba1.dll", Make<CZovKVTVembaProt>},
    {KVTActionProtocolId::ACTION, "ZovActi1.dll", Make<CZovKVTActionProt>},
    {KVTRecordProtocolId::KW500, "ZovKw500.dll", Make<CZovKVTKW500Prot>},
    {KVTRecordProtocolId::HOLMVIK, "ZovHolmvikKWP.dll", Make<CZovKVTHolmvikProt>},
    {KVTSerialProtocolId::UART, "ZovUart.dll", Make<CZovKVTUartProt>},
    {KVTSerialProtocolId::KWP_TO_LPS, "ZovKwpToLPS.dll", Make<CZovKVTKwpToLPSProt>},
    {KVTSerialProtocolId::J1708, "ZovJ1708.dll", Make<CZovKVTJ1708Prot>},
    {KVTRecordProtocolId::CCP, "ZovCCP.dll", Make<CZovKVTCcpProt>},
    {Zov::J2534::PROTOCOL_ISO15765, "Zov15765.dll", Make<CZovKVTIsoProt>},
    {KVTSerialProtocolId::ISO14230, "Zov15765.dll", Make<CZovKVTISO14230Prot>},
    {CZovKVTDiagComm::PROTOCOL_INTERNAL_CMD, "", Make<CZovKVTInternalCmdProt>},
};

const ProtocolRow* RowOf(uint32_t protocolId) {
    for (const ProtocolRow& row : kProtocols)
        if (row.protocolId == protocolId) return &row;
    return nullptr;
}

// ODX ID of a COMPARAM-SPEC -> protocol id.
constexpr std::pair<const char16_t*, uint32_t> kComparamSpecs[] = {
    {u"GD.COMPARAM.ID", KVTRecordProtocolId::GD},
    {u"SAE_J1939.COMPARAM.ID", ZOV_PASSTHRU_PROTOCOL_J1939},
    {u"TESSEL.COMPARAM.ID", KVTRecordProtocolId::TESSEL},
    {u"ZOVDB.COMPARAM.ID", KVTHostServiceProtocolId::DATABASE},
    {u"RAWCAN.COMPARAM.ID", ZOV_PASSTHRU_PROTOCOL_RAW_CAN},
    {u"ZOVFILE.COMPARAM.ID", KVTHostServiceProtocolId::FILE},
    {u"DOWNLOAD.COMPARAM.ID", KVTActionProtocolId::DOWNLOAD},
    {u"ZOV_CAN_OPEN.COMPARAM.ID", KVTRecordProtocolId::CAN_OPEN},
    {u"ZOV_TLXV.COMPARAM.ID", KVTRecordProtocolId::TLXV},
    {u"ZOV_LOTUS_NOTES.COMPARAM.ID", KVTHostServiceProtocolId::GROUPWARE},
    {u"ZOV_VEMBA_B70B90.COMPARAM.ID", KVTRecordProtocolId::VEMBA},
    {u"ZOV_ACTIONDLL.COMPARAM.ID", KVTActionProtocolId::ACTION},
    {u"KW500.COMPARAM.ID", KVTRecordProtocolId::KW500},
    {u"HOLMVIK.KWP.COMPARAM.ID", KVTRecordProtocolId::HOLMVIK},
    {u"UART.COMPARAM.ID", KVTSerialProtocolId::UART},
    {u"ZOVKWPTOLPS.COMPARAM.ID", KVTSerialProtocolId::KWP_TO_LPS},
    {u"COMPARAM-SPEC.J1708_CPS", KVTSerialProtocolId::J1708},
    {u"CCP.COMPARAM.ID", KVTRecordProtocolId::CCP},
    {u"ISO.COMPARAM.ID", Zov::J2534::PROTOCOL_ISO15765},
    {u"COMPARAM-SPEC.KWP_on_CAN_CPS", Zov::J2534::PROTOCOL_ISO15765},
    {u"ISO_14230_3_on_ISO_15765_2", Zov::J2534::PROTOCOL_ISO15765},
    {u"ISO_15765_3_on_ISO_15765_2", Zov::J2534::PROTOCOL_ISO15765},
    {u"COMPARAM-SPEC.UDS_CPS", Zov::J2534::PROTOCOL_ISO15765},
    {u"COMPARAM-SPEC.KWP2000_CPS", KVTSerialProtocolId::ISO14230},
    {u"ZOV_INTERNALCMD.COMPARAM.ID", CZovKVTDiagComm::PROTOCOL_INTERNAL_CMD},
};

constexpr uint32_t kIoctlSetProtocolLibrary = Zov::J2534::SET_PROTOCOL_DLL;
constexpr uint32_t kIoctlSetNetBaudrate = Zov::J2534::IOCTL_SET_NET_BAUDRATE;
// A client message carries a request PDU as large as the pass-through library takes in pieces.
static_assert(Zov::KVT::CommLayer::kLargestRequestPdu == Zov::J2534::Pieces::kLargestRequest);

// The protocol libraries' report that the ECU answered negatively: number 1 of their own
// families. Number 1 of the pass-through library (ERR_NOT_SUPPORTED), of the CAN driver
// access library, of the generic protocol layer and of the serial-line libraries is a
// failure, not an answer.
bool IsNegativeResponseReport(uint32_t result) {
    switch (result) {
    case 0x20001:  // ZovGD001
    case 0x30001:  // Zov15765
    case 0x40001:  // ZovJ1939
    case 0x70001:  // ZovTessel1
    case 0xA0001:  // ZovDB001
    case 0xB0001:  // ZovFile1
    case 0xC0001:  // ZovActi1
        return true;
    default:
        return false;
    }
}

[[noreturn]] void ThrowInvalidData() {
    throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Invalid data from J2534");
}

[[noreturn]] void ThrowNoProtocol() {
    throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"No protocol open");
}

}  // namespace

CZovKVTDiagComm::CZovKVTDiagComm() {
    fn_FillProtocolTable();
}

CZovKVTDiagComm::CZovKVTDiagComm(std::filesystem::path passThruFolder) : m_api(std::move(passThruFolder)) {
    fn_FillProtocolTable();
}

void CZovKVTDiagComm::fn_FillProtocolTable() {
    for (const auto& [specId, protocolId] : kComparamSpecs) m_mapProtocols.emplace(specId, protocolId);
}

CZovKVTDiagComm::~CZovKVTDiagComm() {
    fn_CloseProtocol();
}

int CZovKVTDiagComm::fn_DoAnalyze(CZovODXDiagComm*, const KVTByteArray&, std::vector<KVTByteArray>&,
                                  std::vector<KVTByteArray>&) {
    return 0;
}

// ---- opening and closing ----

uint32_t CZovKVTDiagComm::fn_GetDLLNameOfProtocol(uint32_t protocolId, char (&dllName)[DLL_NAME_CAPACITY]) {
    std::memset(dllName, 0, sizeof dllName);
    if (const ProtocolRow* row = RowOf(protocolId))
        std::strncpy(dllName, row->libraryName, DLL_NAME_CAPACITY - 1);
    return 0;
}

uint32_t CZovKVTDiagComm::fn_OpenProtocol(const std::u16string& comparamSpecId) {
    const auto it = m_mapProtocols.find(comparamSpecId);
    if (it == m_mapProtocols.end())
        throw CZovKVTErrorProtocol(DATA_COMPARAM_PROTOCOL_NOT_SUPPORTED, u"Protcol not supported yet");
    const uint32_t protocolId = it->second;

    if (protocolId != PROTOCOL_INTERNAL_CMD) {
        char dllName[DLL_NAME_CAPACITY];
        fn_GetDLLNameOfProtocol(protocolId, dllName);
        if (const uint32_t result = m_api.Connect(protocolId, m_ulConnectFlags); result != 0)
            throw CZovKVTErrorProtocol(result, u"Open Protocol");
        m_bChannelNetSet = false;
        if (protocolId != PROTOCOL_RAW_CAN) {
            if (const uint32_t result = m_api.Ioctl(kIoctlSetProtocolLibrary, dllName, nullptr); result != 0) {
                // A channel without its protocol library is of no use, and no adapter will
                // own it: closing it now keeps it from lingering until the next close.
                m_api.Disconnect();
                throw CZovKVTErrorProtocol(result, u"Set Protocol DLL");
            }
        }
    }
    fn_CreateProtocol(protocolId);
    return 0;
}

uint32_t CZovKVTDiagComm::fn_CreateProtocol(uint32_t protocolId) {
    m_pProtocol.reset();
    if (const ProtocolRow* row = RowOf(protocolId)) m_pProtocol = row->create();
    if (protocolId != m_ulProtocolId) m_ucProtocolChanged = 1;
    m_ulProtocolId = protocolId;
    return 0;
}

uint32_t CZovKVTDiagComm::fn_CloseProtocol() {
    // Also a channel left open under the internal commands (after fn_DestroyProtocol) is
    // closed; without a channel this calls nothing.
    m_api.Disconnect();
    m_bChannelNetSet = false;
    return fn_DestroyProtocol();
}

uint32_t CZovKVTDiagComm::fn_DestroyProtocol() {
    m_pProtocol.reset();
    m_strLastConfiguredServiceId.clear();
    return 0;
}

uint32_t CZovKVTDiagComm::fn_StopCommunication() {
    return fn_CloseProtocol();
}

// ---- net and baud rate ----

uint32_t CZovKVTDiagComm::fn_OpenCAN(uint32_t net, uint32_t baudrate) {
    if (m_ulProtocolId == PROTOCOL_INTERNAL_CMD) return 0;
    // The map is read under its mutex and released before the library is called.
    if (const uint32_t mapped = fn_GetBaudrateOfNet(net); mapped != 0) {
        // A channel that already runs on this net at this rate needs nothing; a channel just
        // connected has not been told its net yet.
        if (mapped == m_ulCurrentBaudrate && m_ucProtocolChanged != 1 && net == m_ulCurrentNet && m_bChannelNetSet)
            return 0;
        baudrate = mapped;
    }
    m_ucProtocolChanged = 0;
    uint8_t record[8];
    StoreLE32(record, net);
    StoreLE32(record + 4, baudrate);
    if (const uint32_t result = m_api.Ioctl(kIoctlSetNetBaudrate, record, nullptr); result != 0)
        throw CZovKVTErrorSystem(result, u"");
    m_ulCurrentNet = net;
    m_ulCurrentBaudrate = baudrate;
    m_bChannelNetSet = true;
    return 0;
}

uint32_t CZovKVTDiagComm::fn_ChangeBaudrate(uint32_t baudrate) {
    if (m_ulProtocolId == PROTOCOL_INTERNAL_CMD) return 0;
    uint8_t record[8];
    StoreLE32(record, m_ulCurrentNet);
    StoreLE32(record + 4, baudrate);
    if (const uint32_t result = m_api.Ioctl(kIoctlSetNetBaudrate, record, nullptr); result != 0)
        throw CZovKVTErrorSystem(result, u"Set Baudrate failed");
    m_ulCurrentBaudrate = baudrate;
    return 0;
}

// ---- configuring for a diag comm ----

uint32_t CZovKVTDiagComm::fn_SetCommunicationParameter(uint32_t net, CZovODXDiagComm* diagComm) {
    if (!diagComm) return 0;
    const CZovKVTOdxDiagCommComparams comparams(*diagComm);
    if (!comparams.fn_HasComparamSpec())
        throw CZovKVTErrorProtocol(DATA_COMPARAM_PROTOCOL_NOT_SUPPORTED, u"The service has no comparam spec assigned.");
    fn_Configure(net, &comparams, comparams.GetComparamSpecID());
    return 0;
}

uint32_t CZovKVTDiagComm::fn_SetCommunicationParameter(uint32_t net, const IZovKVTDiagCommComparams* diagComm) {
    if (!diagComm) return 0;
    const std::u16string specId = diagComm->GetComparamSpecID();
    if (specId.empty())
        throw CZovKVTErrorProtocol(DATA_COMPARAM_PROTOCOL_NOT_SUPPORTED, u"The service has no comparam spec assigned.");
    fn_Configure(net, diagComm, specId);
    return 0;
}

void CZovKVTDiagComm::fn_Configure(uint32_t net, const IZovKVTDiagCommComparams* diagComm,
                                   const std::u16string& specId) {
    if (!m_pProtocol) return fn_OpenAndConfigure(net, diagComm, specId);
    if (net != m_ulCurrentNet) {
        fn_CloseProtocol();
        return fn_OpenAndConfigure(net, diagComm, specId);
    }
    const auto it = m_mapProtocols.find(specId);
    if (it == m_mapProtocols.end() || it->second != m_ulProtocolId) {
        fn_CloseProtocol();
        return fn_OpenAndConfigure(net, diagComm, specId);
    }

    // Same protocol on the same net: keep the channel, configure it from this diag comm.
    const KVTComparamOverrides* overrides = &m_mapOverwrittenComparams;
    uint32_t baudrate = m_pProtocol->fn_GetBaudrate(diagComm, overrides);
    if (const uint32_t mapped = fn_GetBaudrateOfNet(m_ulCurrentNet); mapped != 0) baudrate = mapped;
    // A channel whose net could not be set when it was opened is told it now, even at an
    // unchanged rate.
    if ((baudrate != m_ulCurrentBaudrate || !m_bChannelNetSet) && m_pProtocol->fn_InitHardware(diagComm, overrides) != 0)
        fn_OpenCAN(net, baudrate);
    if (m_pProtocol->fn_InitHardware(diagComm, overrides) != 0) m_pProtocol->fn_Configure(diagComm, &m_api, overrides);
    m_ulResponseTimeout = m_pProtocol->fn_GetTimeout(diagComm, overrides);
    m_ulWriteTimeout = m_pProtocol->fn_GetWriteTimeout(diagComm, overrides);
}

void CZovKVTDiagComm::fn_OpenAndConfigure(uint32_t net, const IZovKVTDiagCommComparams* diagComm,
                                          const std::u16string& specId) {
    fn_OpenProtocol(specId);
    if (!m_pProtocol) ThrowNoProtocol();
    const KVTComparamOverrides* overrides = &m_mapOverwrittenComparams;
    const uint32_t baudrate = m_pProtocol->fn_GetBaudrate(diagComm, overrides);
    if (m_pProtocol->fn_InitHardware(diagComm, overrides) != 0) {
        fn_OpenCAN(net, baudrate);
        m_pProtocol->fn_Configure(diagComm, &m_api, overrides);
    }
    m_ulResponseTimeout = m_pProtocol->fn_GetTimeout(diagComm, overrides);
    m_ulWriteTimeout = m_pProtocol->fn_GetWriteTimeout(diagComm, overrides);
}

uint32_t CZovKVTDiagComm::fn_PreConfigureCommunication(const std::u16string& comparamSpecId, uint32_t net,
                                                       uint32_t baudrate) {
    if (m_pProtocol) return 0;
    fn_OpenProtocol(comparamSpecId);
    fn_OpenCAN(net, baudrate);
    return 0;
}

// ---- around a service ----

uint32_t CZovKVTDiagComm::fn_PreService() {
    return m_pProtocol ? m_pProtocol->fn_PreService(&m_api) : 0;
}

uint32_t CZovKVTDiagComm::fn_PostService() {
    return m_pProtocol ? m_pProtocol->fn_PostService(&m_api) : 0;
}

uint8_t CZovKVTDiagComm::fn_GetFillByte() {
    return m_pProtocol ? m_pProtocol->fn_GetFillByte() : 0;
}

void CZovKVTDiagComm::fn_FilterRequestIn(KVTByteArray& pdu) {
    if (!m_pProtocol) ThrowNoProtocol();
    m_pProtocol->fn_FilterRequestIn(pdu);
}

void CZovKVTDiagComm::fn_FilterRequestOut(KVTByteArray& pdu) {
    if (!m_pProtocol) ThrowNoProtocol();
    m_pProtocol->fn_FilterRequestOut(pdu);
}

void CZovKVTDiagComm::fn_FilterResponseIn(KVTByteArray& pdu) {
    if (!m_pProtocol) ThrowNoProtocol();
    m_pProtocol->fn_FilterResponseIn(pdu);
}

void CZovKVTDiagComm::fn_FilterResponseOut(KVTByteArray& pdu) {
    if (!m_pProtocol) ThrowNoProtocol();
    m_pProtocol->fn_FilterResponseOut(pdu);
}

// ---- sending and receiving ----

uint32_t CZovKVTDiagComm::fn_SendPDU(const KVTByteArray& pdu) {
    // Without an adapter the PDU still goes to the channel of the stored protocol, whose
    // library answers for a channel that is not open.
    if (m_ulProtocolId == PROTOCOL_INTERNAL_CMD) {
        if (auto* internal = dynamic_cast<CZovKVTInternalCmdProt*>(m_pProtocol.get())) internal->fn_SendRequest(pdu);
        return 0;
    }
    // The chunk header counts the bytes still to come in 32 bits.
    if (pdu.size() > std::numeric_limits<uint32_t>::max())
        throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Data size above maximum length.");

    uint32_t result = 0;
    PASSTHRU_MSG message;
    if (pdu.size() <= MAX_SINGLE_MESSAGE_PDU) {
        std::memset(&message, 0, sizeof message);
        message.ProtocolID = m_ulProtocolId;
        message.DataSize = static_cast<uint32_t>(pdu.size());
        if (!pdu.empty()) std::memcpy(message.Data, pdu.data(), pdu.size());
        uint32_t count = 1;
        result = m_api.WriteMsgs(&message, &count, m_ulWriteTimeout);
    } else {
        size_t written = 0;
        while (written < pdu.size()) {
            const size_t chunk = Zov::J2534::Pieces::WriteLargeRequestPiece(pdu, written, m_ulProtocolId, message);
            uint32_t count = 1;
            result = m_api.WriteMsgsLarge(&message, &count, m_ulWriteTimeout);
            if (result != 0) break;
            written += chunk;
        }
    }
    if (IsNegativeResponseReport(result)) return 1;
    if (result != 0) throw CZovKVTErrorProtocol(result, u"");
    return 0;
}

uint32_t CZovKVTDiagComm::fn_GetPDU(KVTByteArray& pdu, uint32_t& timestamp, uint32_t elapsedMs, bool firstAnswer) {
    const uint32_t remainingMs = m_ulResponseTimeout > elapsedMs ? m_ulResponseTimeout - elapsedMs : 0;
    if (m_ulProtocolId == PROTOCOL_INTERNAL_CMD) {
        if (auto* internal = dynamic_cast<const CZovKVTInternalCmdProt*>(m_pProtocol.get()))
            internal->fn_GetReply(pdu, timestamp);
        return 0;
    }

    uint32_t answerTotal = 0;
    size_t copied = 0;
    bool firstMessage = true;
    PASSTHRU_MSG message;
    for (;;) {
        std::memset(&message, 0, sizeof message);
        uint32_t count = 1;
        uint32_t result = remainingMs == 0 ? ZOV_PASSTHRU_ERR_TIMEOUT : m_api.ReadMsgs(&message, &count, remainingMs);
        // A library that reports success without a message has nothing to give.
        if (result == 0 && count == 0) result = ZOV_PASSTHRU_ERR_BUFFER_EMPTY;
        if (result != 0) {
            // Only a wait before anything of an answer arrived may end the answers; a read
            // that fails inside an answer leaves it incomplete.
            if (firstMessage && !firstAnswer && CZovKVTError::fn_IsTimeoutError(result)) return 1;
            throw CZovKVTErrorProtocol(result, u"");
        }
        if (message.DataSize > PASSTHRU_MSG_DATA_SIZE) ThrowInvalidData();

        // Payload before the extra data index; from there the count of answer bytes still to
        // come, this payload included.
        uint32_t payload = message.DataSize;
        uint32_t total = message.DataSize;
        const uint32_t extra = message.ExtraDataIndex;
        if (extra != 0 && message.DataSize > extra) {
            payload = extra;
            total = message.DataSize - extra >= 4 ? LoadLE32(message.Data + extra) : extra;
        }
        if (firstMessage) {
            // The announced length comes from outside: it is checked before it sizes anything.
            if (total > MAX_ANSWER_LENGTH) ThrowInvalidData();
            answerTotal = total;
            pdu.assign(answerTotal, 0);
            timestamp = message.Timestamp;
            firstMessage = false;
        }
        if (copied + payload > answerTotal) ThrowInvalidData();
        if (payload) std::memcpy(pdu.data() + copied, message.Data, payload);
        copied += payload;
        if (total <= payload) {
            // The last message of an answer that falls short of its announced length.
            if (copied != answerTotal) ThrowInvalidData();
            return 0;
        }
    }
}

// ---- comparam overrides ----

int CZovKVTDiagComm::fn_SetOverwrittenComparams(const CZovKVTDataStructure* request) {
    const bool hadOverrides = !m_mapOverwrittenComparams.empty();
    m_mapOverwrittenComparams.clear();
    if (request) {
        // Every child of the request sits in one of its two lists; the name map says under
        // which name it is known.
        std::unordered_set<const CZovKVTDataBase*> seen;
        auto consider = [&](const CZovKVTDataBase* child) {
            if (!child || !seen.insert(child).second) return;
            const std::u16string name = child->fn_GetShortname();
            if (name.empty() || name[0] != u'#') return;
            if (request->fn_GetParameterBySName(name) != child) return;
            m_mapOverwrittenComparams[name.substr(1)] = child->fn_GetValueAsString();
        };
        for (uint32_t i = 0; i < request->GetParameterInCount(); ++i) consider(request->GetParameterInByIndex(i));
        for (uint32_t i = 0; i < request->fn_GetParameterCount(); ++i) consider(request->fn_GetParameterByIndex(i));
    }
    return hadOverrides || !m_mapOverwrittenComparams.empty() ? 1 : 0;
}

void CZovKVTDiagComm::fn_AddOverwrittenComparam(const std::u16string& comparamId, const std::u16string& value) {
    m_mapOverwrittenComparams[comparamId] = value;
}

std::u16string CZovKVTDiagComm::fn_ReadOverwrittenComparam(const std::u16string& comparamId) const {
    const auto it = m_mapOverwrittenComparams.find(comparamId);
    return it == m_mapOverwrittenComparams.end() ? std::u16string() : it->second;
}

void CZovKVTDiagComm::fn_ClearOverwrittenComparams() {
    m_mapOverwrittenComparams.clear();
}
