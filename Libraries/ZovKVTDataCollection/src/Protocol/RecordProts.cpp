/*
 * Turns diagnostic communication parameters into packed configuration records and hands them to
 * the pass-through library, one adapter class per protocol. The configure methods share one path:
 * look a parameter up, read its value with the caller's overrides applied, store it in a local
 * record, serialise that to bytes and pass it to SendRecord, which issues the Ioctl. The baud rate
 * and time-out getters are separate, send nothing and leave the overrides out. No adapter here
 * keeps state between calls, so a configure call depends just on its arguments.
 */
#include <Zov/KVTDataCollection/Protocol/RecordProts.h>

#include "AdapterSupport.h"

#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>

using KVTAdapter::Find;
using KVTAdapter::Required;

namespace {

// Sends a record; a non-zero result is the library's own code.
void SendRecord(CZov00132Api* binding, uint32_t ioctlId, std::vector<uint8_t> record, const char16_t* protocolName,
                const char16_t* failureText) {
    // The binding is resolved here, after the caller has read its parameters and built the record,
    // so a problem with a parameter shows up before one with the binding.
    CZov00132Api& api = KVTAdapter::Binding(binding, protocolName);
    // Ioctl gets a bare pointer with no length, so the request ID alone tells the library how many
    // bytes to expect; ID and record layout have to be changed together. The by-value vector keeps
    // the buffer alive until the call returns.
    KVTAdapter::ThrowIfFailed(api.Ioctl(ioctlId, record.data(), nullptr), failureText);
}

// KW500 and Holmvik KWP differ only in their names.
struct KwpEcuNames {
    // Compared with the data's own specification name before any other ID of the table is used; on
    // a mismatch the ECU parameters are not looked up at all.
    const char16_t* spec;
    const char16_t* baudrate;
    const char16_t* timeout;
    const char16_t* ecuAddress;
    // Text handed to Required together with ecuAddress, for the case that the data lacks that
    // parameter.
    const char16_t* missingEcuAddress;
    const char16_t* protocolName;
    const char16_t* failureText;
};
// The initialisers are positional and the fields all have the same type, so the compiler accepts
// two swapped strings without complaint. Keep the order of KwpEcuNames: spec, baudrate, timeout,
// ecuAddress, missingEcuAddress, protocolName, failureText.
constexpr KwpEcuNames kKw500Names{u"KW500.COMPARAM.ID",          u"KW500.COMPARAM.BAUDRATE",
                             u"KW500.COMPARAM.TIMEOUT",     u"KW500.COMPARAM.ECUADDRESS",
                             u"KW500_Protocol - ECU Address", u"KW500 Protocol",
                             u"KW500 Protocol - Configure"};
// The specification ID contains ".KWP." while the parameter IDs do not, so the strings cannot be
// built from one common prefix and are spelled out in full.
constexpr KwpEcuNames kHolmvik{u"HOLMVIK.KWP.COMPARAM.ID",        u"HOLMVIK.COMPARAM.BAUDRATE",
                               u"HOLMVIK.COMPARAM.TIMEOUT",       u"HOLMVIK.COMPARAM.ECUADDRESS",
                               u"Holmvik_Protocol - ECU Address", u"Holmvik KWP Protocol",
                               u"Holmvik KWP Protocol - Configure"};

// Shared getter for both ECU protocols. The id must come from the same table as names, because
// names.spec decides whether id is looked up. Data of another specification yields 0, so a caller
// sees 0 both for "not this protocol" and for a parameter whose value is 0.
uint32_t KwpEcuReading(const CZovKVTProtocol& adapter, const IZovKVTDiagCommComparams* diagComm,
                       const KwpEcuNames& names, const char16_t* id) {
    if (!KVTAdapter::SpecIs(diagComm, names.spec)) return 0;
    return adapter.fn_ReadComparamULong(Find(diagComm, id), nullptr);
}

// Sends a record in either case: with a matching specification the ECU address is required and
// read with overrides, otherwise the record goes out with the address its type starts with. Just
// the low eight bits of the value are kept, so 0x1F1 would be sent as 0xF1.
void ConfigureKwpEcu(const CZovKVTProtocol& adapter, const IZovKVTDiagCommComparams* diagComm,
                     CZov00132Api* binding, const KVTComparamOverrides* overrides, const KwpEcuNames& names) {
    KVTKwpEcuRecord record;
    if (KVTAdapter::SpecIs(diagComm, names.spec))
        record.ecuAddress = static_cast<uint8_t>(
            adapter.fn_ReadComparamULong(Required(diagComm, names.ecuAddress, names.missingEcuAddress), overrides));
    SendRecord(binding, KVTConfigIoctl::RECORD, record.fn_ToBytes(), names.protocolName, names.failureText);
}

}  // namespace

// --- GD ------------------------------------------------------------------------------------

uint32_t CZovKVTGDProt::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    // The unnamed overrides argument is ignored and nullptr passed on, so this gives the value
    // from the data itself, even when fn_Configure is run with overrides.
    return fn_ReadComparamULong(Find(diagComm, u"CPS.CP.BaudRate"), nullptr);
}

uint32_t CZovKVTGDProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"CPS.CP.TimeOut"), nullptr);
}

// Six parameters are required and one is optional, and the optional one also decides which request
// carries the record. The reads finish before SendRecord is called, so the library never gets a
// half-filled record.
uint32_t CZovKVTGDProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                     const KVTComparamOverrides* overrides) {
    auto readByte = [&](const char16_t* id, const char16_t* missingText) {
        // Narrows to one byte by dropping the higher bits: a parameter value of 300 is stored as
        // 44 (300 - 256).
        return static_cast<uint8_t>(fn_ReadComparamULong(Required(diagComm, id, missingText), overrides));
    };
    KVTGDRecord record;
    record.gdId = readByte(u"CPS.CP.GDId", u"GD_Protocol - GD ID");
    record.receiveNet = readByte(u"CPS.CP.RecvNet", u"GD_Protocol - Receive Net");
    record.receiveNode = readByte(u"CPS.CP.RecvNode", u"GD_Protocol - Receive Node");
    record.sendNet = readByte(u"CPS.CP.SendNet", u"GD_Protocol - Send Net");
    record.sendNode = readByte(u"CPS.CP.SendNode", u"GD_Protocol - Send Node");
    record.timeout = readByte(u"CPS.CP.TimeOut", u"GD_Protocol - Timeout");
    uint32_t ioctlId = KVTConfigIoctl::RECORD;
    // The presence of the parameter, not its value, picks the request. A DoNotClearMessages of 0
    // still switches to RECORD_PLUS_1, whereas data without the parameter stays with RECORD and
    // leaves the field as the record type set it.
    if (const IZovKVTComparam* doNotClear = Find(diagComm, u"CPS.CP.DoNotClearMessages")) {
        record.doNotClearMessages = fn_ReadComparamULong(doNotClear, overrides);
        ioctlId = KVTConfigIoctl::RECORD_PLUS_1;
    }
    SendRecord(binding, ioctlId, record.fn_ToBytes(), u"GD Protocol", u"GD Protocol - Configure");
    return 0;
}

// --- Tessel --------------------------------------------------------------------------------

uint32_t CZovKVTTesselProt::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"TESSEL.COMPARAM.BAUDRATE.ID"), nullptr);
}

uint32_t CZovKVTTesselProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"TESSEL.COMPARAM.TIMEOUT.ID"), nullptr);
}

// All five parameters are required. The two identifiers and the time-out keep their full 32 bits,
// since CAN-style identifiers above 255 would not survive the byte casts used for the node ID and
// the fill byte.
uint32_t CZovKVTTesselProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                         const KVTComparamOverrides* overrides) {
    auto read = [&](const char16_t* id, const char16_t* missingText) {
        return fn_ReadComparamULong(Required(diagComm, id, missingText), overrides);
    };
    KVTTesselRecord record;
    record.requestId = read(u"TESSEL.COMPARAM.REQUESTIDENTIFIER.ID", u"TESSEL_Protocol - Request ID");
    record.responseId = read(u"TESSEL.COMPARAM.RESPONSEIDENTIFIER.ID", u"TESSEL_Protocol - Responde ID");
    record.nodeId = static_cast<uint8_t>(read(u"TESSEL.COMPARAM.NODEID.ID", u"TESSEL_Protocol - Node ID"));
    record.fillByte = static_cast<uint8_t>(read(u"TESSEL.COMPARAM.FILLBYTE.ID", u"TESSEL_Protocol - Fillbyte"));
    // Same parameter that fn_GetTimeout reads, but here overrides apply, so the two can differ for
    // one call.
    record.timeout = read(u"TESSEL.COMPARAM.TIMEOUT.ID", u"TESSEL_Protocol - Timeout");
    // The library's users know this failure under the GD text.
    SendRecord(binding, KVTConfigIoctl::RECORD, record.fn_ToBytes(), u"Tessel Protocol", u"GD Protocol - Configure");
    return 0;
}

// --- CANopen -------------------------------------------------------------------------------

uint32_t CZovKVTCanOpenProt::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"ZOV_CAN_OPEN.COMPARAM.BAUDRATE.ID"), nullptr);
}

uint32_t CZovKVTCanOpenProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"ZOV_CAN_OPEN.COMPARAM.TIMEOUT.ID"), nullptr);
}

// All four values are required and stored at the full width the reader returns, with no casts or
// range checks before they are sent.
uint32_t CZovKVTCanOpenProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                          const KVTComparamOverrides* overrides) {
    auto read = [&](const char16_t* id, const char16_t* missingText) {
        return fn_ReadComparamULong(Required(diagComm, id, missingText), overrides);
    };
    KVTCanOpenRecord record;
    record.identifier = read(u"ZOV_CAN_OPEN.COMPARAM.IDENTIFIER.ID", u"CanOpen Protocol - Identifier");
    record.stMin = read(u"ZOV_CAN_OPEN.COMPARAM.STMIN.ID", u"CanOpen Protocol - stMin");
    record.cobTransmit = read(u"ZOV_CAN_OPEN.COMPARAM.COB_TRANSMIT.ID", u"CanOpen Protocol - COB Transmit");
    record.cobReceive = read(u"ZOV_CAN_OPEN.COMPARAM.COB_RECEIVE.ID", u"CanOpen Protocol - COB Receive");
    SendRecord(binding, KVTConfigIoctl::RECORD, record.fn_ToBytes(), u"CanOpen Protocol",
               u"CanOpen Protocol - Configure");
    return 0;
}

// --- TLXV ----------------------------------------------------------------------------------

uint32_t CZovKVTTorvaneTLXV::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"ZOV_TLXV.COMPARAM.TIMEOUT.ID"), nullptr);
}

// The record carries the user level alone; the time-out has its own getter and is not sent to the
// library here.
uint32_t CZovKVTTorvaneTLXV::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                          const KVTComparamOverrides* overrides) {
    KVTTlxvRecord record;
    record.userLevel = fn_ReadComparamULong(
        Required(diagComm, u"ZOV_TLXV.COMPARAM.USER_LEVEL.ID", u"TORVANE_TLXV_Protocol - User Level"), overrides);
    SendRecord(binding, KVTConfigIoctl::RECORD, record.fn_ToBytes(), u"TORVANE_TLXV Protocol",
               u"TORVANE_TLXV Protocol - Configure");
    return 0;
}

// --- Vemba ---------------------------------------------------------------------------------

uint32_t CZovKVTVembaProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"ZOV_VEMBA.COMPARAM.TIMEOUT.ID"), nullptr);
}

// Unlike the neighbouring adapters, the serial settings, baud rate included, travel inside the
// record, and the class has no baud rate getter in this group. Numeric values are passed through
// unconverted, so the parameter data must already use the library's own encoding for parity and
// stop bits.
uint32_t CZovKVTVembaProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                        const KVTComparamOverrides* overrides) {
    auto read = [&](const char16_t* id, const char16_t* missingText) {
        return fn_ReadComparamULong(Required(diagComm, id, missingText), overrides);
    };
    KVTVembaRecord record;
    record.baudrate = read(u"ZOV_VEMBA.COMPARAM.BAUDRATE.ID", u"Vemba Comparam - Baudrate missing");
    record.comPort = read(u"ZOV_VEMBA.COMPARAM.COMPORT.ID", u"Vemba Comparam - ComPort missing");
    record.dataBits = read(u"ZOV_VEMBA.COMPARAM.NUMDATABITS.ID", u"Vemba Comparam - Number of Databits missing");
    record.stopBits = read(u"ZOV_VEMBA.COMPARAM.NUMSTOPBITS.ID", u"Vemba Comparam - Number of Stopbits missing");
    record.parity = read(u"ZOV_VEMBA.COMPARAM.PARITY.ID", u"Vemba Comparam - Parity missing");
    // The reader writes straight into the record's buffer and is told its size, so pointer and
    // size must keep describing the same member. It has to run before fn_ToBytes, which serialises
    // whatever the buffer holds then.
    fn_ReadComparamBytes(Required(diagComm, u"ZOV_VEMBA.COMPARAM.INITSEQUENCE.ID", u"Vemba Comparam - InitString missing"),
                         record.initSequence.data(), static_cast<uint32_t>(record.initSequence.size()), overrides);
    SendRecord(binding, KVTConfigIoctl::RECORD, record.fn_ToBytes(), u"Vembatix Protocol",
               u"Vembatix Protocol - Configure");
    return 0;
}

// --- KW500 and Holmvik KWP -----------------------------------------------------------------

uint32_t CZovKVTKW500Prot::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    // The helper is a free function, so the adapter passes itself along to give it access to the
    // parameter reader.
    return KwpEcuReading(*this, diagComm, kKw500Names, kKw500Names.baudrate);
}

uint32_t CZovKVTKW500Prot::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return KwpEcuReading(*this, diagComm, kKw500Names, kKw500Names.timeout);
}

uint32_t CZovKVTKW500Prot::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                        const KVTComparamOverrides* overrides) {
    // The table argument is the only thing that separates this from the Holmvik version; a change
    // in the shared helper affects both protocols.
    ConfigureKwpEcu(*this, diagComm, binding, overrides, kKw500Names);
    return 0;
}

uint32_t CZovKVTHolmvikProt::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return KwpEcuReading(*this, diagComm, kHolmvik, kHolmvik.baudrate);
}

uint32_t CZovKVTHolmvikProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return KwpEcuReading(*this, diagComm, kHolmvik, kHolmvik.timeout);
}

uint32_t CZovKVTHolmvikProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                          const KVTComparamOverrides* overrides) {
    // Failures leave through ThrowIfFailed inside the helper, so the 0 returned below is reached
    // just when the request went through.
    ConfigureKwpEcu(*this, diagComm, binding, overrides, kHolmvik);
    return 0;
}

// --- CCP -----------------------------------------------------------------------------------

uint32_t CZovKVTCcpProt::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"CCP.COMPARAM.Baudrate.ID"), nullptr);
}

uint32_t CZovKVTCcpProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    return fn_ReadComparamULong(Find(diagComm, u"CCP.COMPARAM.Timeout.ID"), nullptr);
}

// Five parameters are required, while the target frame buffer size is optional: without it the
// record keeps its initial value and the same request is sent.
uint32_t CZovKVTCcpProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                      const KVTComparamOverrides* overrides) {
    auto read = [&](const char16_t* id, const char16_t* missingText) {
        return fn_ReadComparamULong(Required(diagComm, id, missingText), overrides);
    };
    KVTCcpRecord record;
    // Folds a numeric parameter into a strict 0 or 1, so a value of 2 or 255 also counts as set.
    // RawCCP below is treated the same way.
    record.extendedId = read(u"CCP.COMPARAM.ExtendedID.ID", u"CCP Comparam - ExtendedID missing") != 0 ? 1 : 0;
    record.masterId = read(u"CCP.COMPARAM.MasterID.ID", u"CCP Comparam - MasterID missing");
    record.slaveId = read(u"CCP.COMPARAM.SlaveID.ID", u"CCP Comparam - SlaveID missing");
    // The station address is a 16-bit field: 0x12345 would be stored as 0x2345.
    record.stationAddress =
        static_cast<uint16_t>(read(u"CCP.COMPARAM.StationAddress.ID", u"CCP Comparam - StationAddress missing"));
    record.rawCcp = read(u"CCP.COMPARAM.RawCCP.ID", u"CCP Comparam - RawCCP missing") != 0 ? 1 : 0;
    if (const IZovKVTComparam* bufferSize = Find(diagComm, u"CCP.COMPARAM.TargetFrameBufferSize.ID"))
        record.targetFrameBufferSize = fn_ReadComparamULong(bufferSize, overrides);
    SendRecord(binding, KVTConfigIoctl::RECORD, record.fn_ToBytes(), u"CCP Protocol",
               u"CCP Protocol - Failed to set ComParams");
    return 0;
}
