/*
 * Turns a handle's configuration into named link parameters and decides whether two handles may
 * use one link. A value is later written into an API item in the width that item declares, and
 * error codes the API reports become this library's results for a waiting request. No state is
 * kept here. The sharing test has to cover the configuration fields that feed the parameter list,
 * or one handle would run with another's settings.
 */
#include "DPduLinkParams.h"

#include "KLineFrame.h"

namespace Zov::Iso15765 {

namespace pdu = Zov::DPdu;

// The communication parameters of a link for a handle's configuration.
std::vector<DPduParam> DPduLinkParams(const HandleConfig& c, bool iso14230) {
    if (iso14230) {
        // The ECU answers from its own address to the tester's.
        return {{"CP_EcuRespSourceAddress", KLineEcu(c.responseId)},
                {"CP_FuncRespTargetAddr", KLineTester(c.requestId)},
                {"CP_TesterPresentHandling", 1},
                {"CP_RC78Handling", 0},
                {"CP_P4Min", 0},
                {"CP_P3Min", 0}};
    }
    // Extended addressing adds 8 and 29-bit identifiers add 2, so the four cases give 5, 7, 13 and
    // 15. Only an ids29Bit of exactly 1 counts as 29-bit.
    const uint32_t format = (c.extendedAddressing ? 13u : 5u) + (c.ids29Bit == 1 ? 2u : 0u);
    return {{"CP_CanPhysReqExtAddr", c.extendedAddress},
            {"CP_CanRespUSDTExtAddr", c.extendedAddress},
            {"CP_CanPhysReqFormat", format},
            {"CP_CanRespUSDTFormat", format},
            {"CP_CanPhysReqId", c.requestId},
            {"CP_CanRespUSDTId", c.responseId},
            // Filler bytes pad every frame to 8 bytes: on when frames are not sent at their length.
            {"CP_CanFillerByteHandling", c.exactLength ? 0u : 1u},
            {"CP_CanBlockSize", c.blockSize},
            {"CP_StMin", c.stmin},
            {"CP_TesterPresentHandling", 0},
            {"CP_RC78Handling", 1},
            {"CP_P3Min", 0}};
}

// The fields whose equality lets two handles share a link.
bool SameDPduLink(const HandleConfig& a, const HandleConfig& b, bool iso14230) {
    if (a.requestId != b.requestId || a.responseId != b.responseId) return false;
    if (iso14230) return true;
    // On/off fields match as zero or non-zero, just as the parameter list reads them, so
    // exactLength 1 and 2 share a link. The other fields must be equal.
    return a.extendedAddress == b.extendedAddress && (a.extendedAddressing != 0) == (b.extendedAddressing != 0) &&
           a.blockSize == b.blockSize && a.ids29Bit == b.ids29Bit && (a.exactLength != 0) == (b.exactLength != 0) &&
           a.stmin == b.stmin;
}

// Narrow items keep only the low bits: 0x1FF written to an 8-bit item becomes 0xFF. An item
// without data storage is refused.
bool WriteDPduParam(pdu::PDU_PARAM_ITEM& item, uint32_t value) {
    if (!item.pComParamData) return false;
    switch (item.ComParamDataType) {
        case pdu::kParamUnum8:
        case pdu::kParamSnum8: *static_cast<uint8_t*>(item.pComParamData) = uint8_t(value); return true;
        case pdu::kParamUnum16:
        case pdu::kParamSnum16: *static_cast<uint16_t*>(item.pComParamData) = uint16_t(value); return true;
        case pdu::kParamUnum32:
        case pdu::kParamSnum32: *static_cast<uint32_t*>(item.pComParamData) = value; return true;
        default: return false;
    }
}

// Transact asks for this only when no reinitialisation is due; codes not listed, 258 among them,
// share the default result.
uint32_t MapDPduLinkError(uint32_t code) {
    switch (code) {
        case 256: return kWrongSequenceNumber;
        case 257: return 0x30018;
        case 259: return 0x30025;
        case 260: return 0x30019;
        case 261: return 0x30020;
        case 262: return 0x30021;
        case 263: return 0x30022;
        default: return 0x30023;
    }
}

}  // namespace Zov::Iso15765
