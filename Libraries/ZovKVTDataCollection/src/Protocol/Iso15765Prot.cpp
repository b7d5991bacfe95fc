/*
 * Adapts ISO 15765 services to the pass-through library, whichever of five comparam specs
 * describes them. KindOf picks the spec, fn_ReadSettings maps its comparams onto one settings
 * structure, and fn_Configure sends that as a SET_CONFIG list. Reading the settings also stores
 * request identifier, address mode and address extension, with which fn_FilterRequestIn frames
 * requests and fn_FilterRequestOut strips the frame again. fn_Configure therefore has to run
 * before the filters, and fn_GetWriteTimeout reflects its last run.
 */
#include <Zov/KVTDataCollection/Protocol/Iso15765Prot.h>

#include "AdapterSupport.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/PassThruBinding/Zov00132Api.h>

#include <algorithm>
#include <array>

using KVTAdapter::Find;
using KVTAdapter::Required;

namespace {

enum class SpecKind { None, Maker, OdxKwp, OdxUds, StackUds, StackKwp };

// Matches the spec ID exactly; a missing service and an unknown ID both give None, which the
// timeout and baudrate getters answer with 0 and fn_ReadSettings with an exception.
SpecKind KindOf(const IZovKVTDiagCommComparams* diagComm) {
    if (!diagComm) return SpecKind::None;
    const std::u16string id = diagComm->GetComparamSpecID();
    if (id == u"ISO.COMPARAM.ID") return SpecKind::Maker;
    if (id == u"COMPARAM-SPEC.KWP_on_CAN_CPS") return SpecKind::OdxKwp;
    if (id == u"COMPARAM-SPEC.UDS_CPS") return SpecKind::OdxUds;
    if (id == u"ISO_15765_3_on_ISO_15765_2") return SpecKind::StackUds;
    if (id == u"ISO_14230_3_on_ISO_15765_2") return SpecKind::StackKwp;
    return SpecKind::None;
}

// The five comparam names of the ODX 2.2 protocol stacks and their texts when missing.
struct StackTexts {
    const char16_t* blockSize;
    const char16_t* separationTime;
    const char16_t* addressByte;
    const char16_t* requestId;
    const char16_t* responseId;
    const char16_t* addressMode;
    const char16_t* fillerHandling;
};
constexpr StackTexts kUdsStackTexts{u"UDS_2.2.0_Protocol - BS Max",        u"UDS_2.2.0_Protocol - STMin",
                                    u"UDS_2.2.0_Protocol - Addressbyte",   u"UDS_2.2.0_Protocol - RequestId",
                                    u"UDS_2.2.0_Protocol - ResponseId",    u"UDS_2.2.0_Protocol - Addressmode",
                                    u"UDS_2.2.0_Protocol - Filler Handling"};
constexpr StackTexts kKwpStackTexts{u"KWP2000_2.2.0_Protocol - BS Max",      u"KWP2000_2.2.0_Protocol - STMin",
                                    u"KWP2000_2.2.0_Protocol - Addressbyte", u"KWP2000_2.2.0_Protocol - RequestId",
                                    u"KWP2000_2.2.0_Protocol - ResponseId",  u"KWP2000_2.2.0_Protocol - Addressmode",
                                    u"KWP2000_Protocol - Filler Handling"};

// Comparam IDs of the two ODX comparam specs; they differ only in their prefix.
std::u16string OdxId(SpecKind kind, const char16_t* name) {
    // OdxUds with AddressingScheme gives COMPARAM-SPEC.UDS_CPS.COMPARAM.AddressingScheme. A kind
    // other than OdxKwp gets the UDS prefix, so only the two ODX kinds may be passed.
    std::u16string id = kind == SpecKind::OdxKwp ? u"COMPARAM-SPEC.KWP_on_CAN_CPS.COMPARAM."
                                                 : u"COMPARAM-SPEC.UDS_CPS.COMPARAM.";
    return id + name;
}

// The largest identifier that fits 11 bits.
constexpr uint32_t kLargestStandardId = 0x7FF;
// Bit masks for CP_CanPhysReqFormat, not values to compare with: several bits may be set together.
constexpr uint32_t kFormatExtendedAddressing = 8;
constexpr uint32_t kFormat29BitIds = 2;

}  // namespace

uint32_t CZovKVTIsoProt::fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    const char16_t* id = nullptr;
    switch (KindOf(diagComm)) {
        case SpecKind::Maker: id = u"ISO.COMPARAM.BAUDRATE.ID"; break;
        case SpecKind::OdxKwp: id = u"COMPARAM-SPEC.KWP_on_CAN_CPS.COMPARAM.Baudrate"; break;
        case SpecKind::OdxUds: id = u"COMPARAM-SPEC.UDS_CPS.COMPARAM.Baudrate"; break;
        // Both stacks share the physical layer's comparam, so they need no separate names.
        case SpecKind::StackUds:
        case SpecKind::StackKwp: id = u"ISO_11898_2_DWCAN.CP_Baudrate"; break;
        case SpecKind::None: return 0;
    }
    // Find, not Required: a missing baudrate raises no missing-comparam error at this point.
    return fn_ReadComparamULong(Find(diagComm, id), nullptr);
}

uint32_t CZovKVTIsoProt::fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides*) {
    switch (KindOf(diagComm)) {
        case SpecKind::Maker: return fn_ReadComparamULong(Find(diagComm, u"ISO.COMPARAM.TIMEOUT.ID"), nullptr);
        case SpecKind::OdxKwp:
            return fn_ReadComparamULong(Find(diagComm, u"COMPARAM-SPEC.KWP_on_CAN_CPS.COMPARAM.P2max"), nullptr);
        case SpecKind::OdxUds:
            return fn_ReadComparamULong(Find(diagComm, u"COMPARAM-SPEC.UDS_CPS.COMPARAM.P2max"), nullptr);
        // The protocol stacks give P2max in microseconds.
        case SpecKind::StackUds: return fn_ReadComparamULong(Find(diagComm, u"ISO_15765_3.CP_P2Max"), nullptr) / 1000;
        // Integer division drops the remainder: 50500 gives 50, and anything below 1000 gives 0.
        case SpecKind::StackKwp: return fn_ReadComparamULong(Find(diagComm, u"ISO_14230_3.CP_P2Max"), nullptr) / 1000;
        case SpecKind::None: return 0;
    }
    return 0;
}

KVTIso15765Settings CZovKVTIsoProt::fn_ReadSettings(const IZovKVTDiagCommComparams* diagComm,
                                                    const KVTComparamOverrides* overrides) {
    KVTIso15765Settings s;
    auto readULong = [&](const char16_t* id, const char16_t* missingText) {
        return fn_ReadComparamULong(Required(diagComm, id, missingText), overrides);
    };
    // Lets a comparam be absent without the error from Required that readULong would raise.
    auto readOptional = [&](const char16_t* id) { return fn_ReadComparamULong(Find(diagComm, id), overrides); };

    const SpecKind kind = KindOf(diagComm);
    switch (kind) {
        case SpecKind::Maker: {
            s.blockSize = readULong(u"ISO.COMPARAM.BSMax.ID", u"ISO_Protocol - BS Max");
            s.separationTime = readULong(u"ISO.COMPARAM.STMin.ID", u"ISO_Protocol - STMin");
            // Stored in the member as well as in the settings, because the request filters frame
            // with it after this method has returned. The same holds for requestId and addressMode
            // in each branch.
            s.addressExtension = m_ulAddressExtension = readULong(u"ISO.COMPARAM.ZOVSA.ID", u"ISO_Protocol - ZOVSA");
            s.requestId = m_ulRequestId = readULong(u"ISO.COMPARAM.ZOVSREQID.ID", u"ISO_Protocol - ZOVSREQID");
            s.responseId = readULong(u"ISO.COMPARAM.ZOVSRESID.ID", u"ISO_Protocol - ZOVSRESID");
            s.addressMode = m_ulAddressMode = readULong(u"ISO.COMPARAM.AddressMode.ID", u"ISO_Protocol - AddressMode");
            s.ids29Bit = readULong(u"ISO.COMPARAM.ZOVS11B29BID.ID", u"ISO_Protocol - ZOVS11B29BID");
            s.fillerHandling = readULong(u"ISO.COMPARAM.ZOVSFDLC.ID", u"ISO_Protocol - ZOVSFDLC");
            s.noRequest = readOptional(u"ISO.COMPARAM.ZOV_SPECIFIC_NO_REQUEST.ID");
            s.noFlowControl = readOptional(u"ISO.COMPARAM.ZOV_SPECIFIC_NO_FLOW_CONTROL.ID");
            s.fixedService35 = readOptional(u"ISO.COMPARAM.ZOV_SPECIFIC_FIX_SERVICE_35.ID");
            // Set only when the comparam exists, since an empty optional keeps its parameter out
            // of the list; reading it with readOptional would put an entry there regardless.
            if (const IZovKVTComparam* isoTpOnly = Find(diagComm, u"ISO.COMPARAM.ZOV_SPECIFIC_ISO_TP_ONLY.ID"))
                s.isoTpOnly = fn_ReadComparamULong(isoTpOnly, overrides);
            break;
        }
        case SpecKind::OdxKwp:
        case SpecKind::OdxUds: {
            // These specs give identifiers as bytes, most significant first; blockSize,
            // separationTime and other fields not read in this branch keep their
            // KVTIso15765Settings defaults.
            auto readCanId = [&](const char16_t* name, const char16_t* missingText) {
                const std::u16string id = OdxId(kind, name);
                std::array<uint8_t, 4> bytes{};
                // The returned count is passed on unclamped, so that fn_CanIdFromBytes can refuse
                // values longer than these 4 bytes.
                const uint32_t count = fn_ReadComparamBytes(Required(diagComm, id.c_str(), missingText),
                                                            bytes.data(), bytes.size(), overrides);
                // A CAN identifier has at most 29 bits; a longer value is a faulty comparam,
                // not an identifier to cut down.
                const std::optional<uint32_t> canId = fn_CanIdFromBytes(bytes.data(), count);
                if (!canId) throw CZovKVTErrorProtocol(DATA_DATA_SIZE, missingText);
                // No width flag is read for these specs, so the value decides: 0x7E0 leaves
                // ids29Bit alone, 0x18DA10F1 sets it. One long identifier, request or response, is
                // enough.
                if (*canId > kLargestStandardId) s.ids29Bit = 1;
                return *canId;
            };
            s.addressExtension = m_ulAddressExtension =
                fn_ReadComparamULong(Required(diagComm, OdxId(kind, u"AddressExtension").c_str(),
                                              u"ISO_Protocol - ZOVSA"),
                                     overrides);
            s.requestId = m_ulRequestId = readCanId(u"PhysicalRequestCANID", u"ISO_Protocol - ZOVSREQID");
            s.responseId = readCanId(u"PhysicalResponseCANID", u"ISO_Protocol - ZOVSRESID");
            s.addressMode = m_ulAddressMode =
                fn_ReadComparamULong(Required(diagComm, OdxId(kind, u"AddressingScheme").c_str(),
                                              u"ISO_Protocol - AddressMode"),
                                     overrides);
            break;
        }
        case SpecKind::StackUds:
        case SpecKind::StackKwp: {
            // Both stacks use the same ISO_15765_2 names; only the texts for missing comparams
            // differ.
            const StackTexts& t = kind == SpecKind::StackUds ? kUdsStackTexts : kKwpStackTexts;
            s.blockSize = readULong(u"ISO_15765_2.CP_BlockSize", t.blockSize);
            s.separationTime = readULong(u"ISO_15765_2.CP_StMin", t.separationTime);
            s.addressExtension = m_ulAddressExtension = readULong(u"ISO_15765_2.CP_CanPhysReqExtAddr", t.addressByte);
            s.requestId = m_ulRequestId = readULong(u"ISO_15765_2.CP_CanPhysReqId", t.requestId);
            s.responseId = readULong(u"ISO_15765_2.CP_CanRespUSDTId", t.responseId);
            const uint32_t format = readULong(u"ISO_15765_2.CP_CanPhysReqFormat", t.addressMode);
            // A format of 10 sets both flags (8 and 2), 7 sets only ids29Bit, and 5 sets neither.
            s.addressMode = m_ulAddressMode = (format & kFormatExtendedAddressing) ? 1 : 0;
            s.ids29Bit = (format & kFormat29BitIds) ? 1 : 0;
            s.fillerHandling = readULong(u"ISO_15765_2.CP_CanFillerByteHandling", t.fillerHandling);
            // After a response pending the ECU has P2* for its answer; the stacks give it in
            // microseconds, as P2.
            const char16_t* p2Star = kind == SpecKind::StackUds ? u"ISO_15765_3.CP_P2Star" : u"ISO_14230_3.CP_P2Star";
            // With it the library also gets P2 and times the whole exchange itself.
            if (const IZovKVTComparam* comparam = Find(diagComm, p2Star)) {
                s.responsePendingMs = fn_ReadComparamULong(comparam, overrides) / 1000;
                // Sent only together with the P2* value; without that comparam both stay empty and
                // fn_Configure leaves m_ulWriteTimeout at 0.
                s.responseTimeoutMs = fn_GetTimeout(diagComm, nullptr);
            }
            break;
        }
        case SpecKind::None:
            // Sending an all-zero configuration would leave the channel silently unusable.
            throw CZovKVTErrorProtocol(DATA_COMPARAM_PROTOCOL_NOT_SUPPORTED, u"ISO Protocol - Configure");
    }
    return s;
}

uint32_t CZovKVTIsoProt::fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                                      const KVTComparamOverrides* overrides) {
    // The owner always hands in its binding; a missing one is an engine fault, not a crash.
    if (!binding) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"ISO Protocol - no pass-through binding");
    // Reset first, so a configuration that fails below cannot leave the write timeout of an
    // earlier service in force.
    m_ulWriteTimeout = 0;
    const KVTIso15765Settings settings = fn_ReadSettings(diagComm, overrides);
    std::vector<KVTSetConfigParam> list = fn_BuildIso15765ConfigList(settings);
    // input points into list, so list must not grow or move before Ioctl returns.
    KVTSetConfigList input{static_cast<uint32_t>(list.size()), list.data()};
    const uint32_t result = binding->Ioctl(ZOV_PASSTHRU_IOCTL_SET_CONFIG, &input, nullptr);
    if (result != 0) throw CZovKVTErrorProtocol(result, u"ISO Protocol - Configure");
    // Reached only after the library accepted the list, so m_lastConfig holds the last accepted
    // configuration. The move is allowed since input is not used again.
    m_lastConfig = std::move(list);
    // Covers P2 for the first answer plus the longer of P2 and P2* after it. P2 50 and P2* 5000
    // give 5050; P2 50 and P2* 20 give 100.
    if (settings.responseTimeoutMs && settings.responsePendingMs)
        m_ulWriteTimeout = *settings.responseTimeoutMs + std::max(*settings.responseTimeoutMs, *settings.responsePendingMs);
    return 0;
}

uint32_t CZovKVTIsoProt::fn_GetWriteTimeout(const IZovKVTDiagCommComparams* diagComm,
                                            const KVTComparamOverrides* overrides) {
    // Zero stands for no exchange timeout, so the plain P2 timeout applies.
    return m_ulWriteTimeout ? m_ulWriteTimeout : fn_GetTimeout(diagComm, overrides);
}

void CZovKVTIsoProt::fn_FilterRequestIn(KVTByteArray& request) {
    // Uses the values stored by the last fn_ReadSettings run; the PDU itself does not carry them.
    request = fn_WrapIso15765Request(request, m_ulRequestId, m_ulAddressMode, m_ulAddressExtension);
}

void CZovKVTIsoProt::fn_FilterRequestOut(KVTByteArray& request) {
    // The mode must be the one the request was framed with: a change between 0 and nonzero in
    // between would strip 4 bytes for 5, or 5 for 4.
    const size_t prefix = fn_Iso15765PrefixLength(m_ulAddressMode);
    // Only a message this adapter framed comes back here; anything shorter has no prefix to
    // remove.
    if (request.size() < prefix)
        throw CZovKVTErrorProtocol(DATA_DATA_SIZE, u"ISO Protocol - Request shorter than its CAN identifier");
    request.erase(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(prefix));
}
