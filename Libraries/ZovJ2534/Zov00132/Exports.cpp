// The exports of the pass-through library ZOV00132 (SAE J2534 02.02 set plus two of its own),
// by name and by ordinal.

#include "ChannelTable.h"
#include "Zov/J2534/PassThruCodes.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/J2534/ZovPassThru.h"
#include "Zov/Platform/ProcessExit.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/Version.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

// Each export checks the pointers it must vouch for itself, then hands the call to the one channel
// table of the process. For work on an open channel the table looks up the id and runs a small
// lambda on the channel object, so raw CAN and generic protocol channels share the same path
// through CZovJ2534Channel. Failures found here leave a text in the table, which
// PassThruGetLastError later hands out. The end of the file ties the functions to their ordinals
// and checks their signatures at compile time.
#define ZOV00132_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Zov::J2534;
using Kind = CZovChannelTable::Kind;

namespace {

// Closes its channels when the library is unloaded; left as it is when the process exits, as the
// libraries its channels call, loaded after it, lose their static objects first
// (Zov/Platform/ProcessExit.h).
Zov::Platform::ProcessObject<CZovChannelTable> gTable;

// Texts handed to callers fill areas of 80 characters.
constexpr size_t kTextArea = 80;

// The caller passes no size, so the area behind out must hold the text and its terminator, at most
// 80 bytes. A text of 100 characters is cut to 79, with the zero at out[79]; a shorter one leaves
// the bytes after its zero untouched.
void CopyText(char* out, const std::string& text) {
    const size_t n = std::min(text.size(), kTextArea - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

}  // namespace

ZOV00132_EXPORT uint32_t PassThruConnect(uint32_t protocolId, uint32_t flags, uint32_t* pChannelId) {
    return gTable->Connect(protocolId, flags, pChannelId);
}

ZOV00132_EXPORT uint32_t PassThruDisconnect(uint32_t channelId) { return gTable->Disconnect(channelId); }

// A count of 0 is not refused here, as it has a meaning further down: the generic protocol channel
// then delivers the kept answer of the last request.
ZOV00132_EXPORT uint32_t PassThruReadMsgs(uint32_t channelId, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs,
                                          uint32_t timeout) {
    // The comma operator records the text first and then yields the code as the return value. The
    // check comes before the channel lookup, so a null pointer is reported even when the channel
    // id is unknown too.
    if (!pMsg) return gTable->SetLastError("Parameter (*pMsg) == NULL!"), ERR_NULLPARAMETER;
    if (!pNumMsgs) return gTable->SetLastError("Parameter (*pNumMsgs) == NULL!"), ERR_NULLPARAMETER;
    // The lambda borrows this call's parameters by reference, so it may run only while this call
    // lasts and must not be stored. Reads have a kind of their own, apart from writes.
    return gTable->WithChannel(channelId, Kind::Read,
                              [&](CZovJ2534Channel& c) { return c.ReadMsgs(pMsg, pNumMsgs, timeout); });
}

ZOV00132_EXPORT uint32_t PassThruWriteMsgs(uint32_t channelId, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs,
                                           uint32_t timeout) {
    if (!pMsg) return gTable->SetLastError("Parameter (*pMsg) == NULL!"), ERR_NULLPARAMETER;
    if (!pNumMsgs) return gTable->SetLastError("Parameter (*pNumMsgs) == NULL!"), ERR_NULLPARAMETER;
    return gTable->WithChannel(channelId, Kind::Write,
                              [&](CZovJ2534Channel& c) { return c.WriteMsgs(pMsg, pNumMsgs, timeout); });
}

ZOV00132_EXPORT uint32_t PassThruWriteMsgsLarge(uint32_t channelId, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs,
                                                uint32_t timeout) {
    if (!pMsg) return gTable->SetLastError("Parameter (*pMsg) == NULL!"), ERR_NULLPARAMETER;
    if (!pNumMsgs) return gTable->SetLastError("Parameter (*pNumMsgs) == NULL!"), ERR_NULLPARAMETER;
    // This shares its kind with the plain write because the generic protocol channel collects the
    // pieces in members without a lock and relies on writes excluding each other.
    return gTable->WithChannel(channelId, Kind::Write,
                              [&](CZovJ2534Channel& c) { return c.WriteMsgsLarge(pMsg, pNumMsgs, timeout); });
}

// Periodic messages are not served here: saying so beats a success that sends nothing.
ZOV00132_EXPORT uint32_t PassThruStartPeriodicMsg(uint32_t, PASSTHRU_MSG*, uint32_t*, uint32_t) {
    // The channel id is not looked at, so an unknown channel gets this same answer.
    gTable->SetLastError("Periodic messages are not supported!");
    return ERR_NOT_SUPPORTED;
}

// No periodic message ever runs, so none fails to stop.
ZOV00132_EXPORT uint32_t PassThruStopPeriodicMsg(uint32_t, uint32_t) { return STATUS_NOERROR; }

namespace {
// Both filter exports share these checks and this lookup; the template argument settles at compile
// time which channel method is called. The flow control message may be null here, since not every
// filter type has one.
template <bool PreConfig>
uint32_t StartFilter(uint32_t channelId, uint32_t filterType, PASSTHRU_MSG* pMaskMsg, PASSTHRU_MSG* pPatternMsg,
                     PASSTHRU_MSG* pFlowControlMsg, uint32_t* pFilterId) {
    if (!pMaskMsg) return gTable->SetLastError("Parameter (*pMaskMsg) == NULL!"), ERR_NULLPARAMETER;
    if (!pPatternMsg) return gTable->SetLastError("Parameter (*pPatternMsg) == NULL!"), ERR_NULLPARAMETER;
    return gTable->WithChannel(channelId, Kind::Filter, [&](CZovJ2534Channel& c) {
        // The generic protocol channel answers the pre-config variant with an error, as its layer
        // has no function for it.
        return PreConfig ? c.StartMsgFilterPreConfig(filterType, pMaskMsg, pPatternMsg, pFlowControlMsg, pFilterId)
                         : c.StartMsgFilter(filterType, pMaskMsg, pPatternMsg, pFlowControlMsg, pFilterId);
    });
}
}  // namespace

ZOV00132_EXPORT uint32_t PassThruStartMsgFilter(uint32_t channelId, uint32_t filterType, PASSTHRU_MSG* pMaskMsg,
                                                PASSTHRU_MSG* pPatternMsg, PASSTHRU_MSG* pFlowControlMsg,
                                                uint32_t* pFilterId) {
    return StartFilter<false>(channelId, filterType, pMaskMsg, pPatternMsg, pFlowControlMsg, pFilterId);
}

ZOV00132_EXPORT uint32_t PassThruStartMsgFilter_PreConfig(uint32_t channelId, uint32_t filterType,
                                                          PASSTHRU_MSG* pMaskMsg, PASSTHRU_MSG* pPatternMsg,
                                                          PASSTHRU_MSG* pFlowControlMsg, uint32_t* pFilterId) {
    return StartFilter<true>(channelId, filterType, pMaskMsg, pPatternMsg, pFlowControlMsg, pFilterId);
}

ZOV00132_EXPORT uint32_t PassThruStopMsgFilter(uint32_t channelId, uint32_t filterId) {
    // Filter ids are passed through as they are; the channel that gave one out decides whether it
    // is still valid.
    return gTable->WithChannel(channelId, Kind::Filter, [&](CZovJ2534Channel& c) { return c.StopMsgFilter(filterId); });
}

// No text is recorded here, so an earlier error text stays in place.
ZOV00132_EXPORT uint32_t PassThruSetProgrammingVoltage(uint32_t, uint32_t) { return ERR_NOT_SUPPORTED; }

ZOV00132_EXPORT uint32_t PassThruReadVersion(char* pFirmwareVersion, char* pDllVersion, char* pApiVersion) {
    // All three areas are checked before the first is written, so a refused call changes none of
    // them.
    if (!pFirmwareVersion || !pDllVersion || !pApiVersion) {
        gTable->SetLastError("Parameter == NULL!");
        return ERR_NULLPARAMETER;
    }
    const Zov::Platform::VersionRecord& v = Zov::Platform::ThisModuleVersion();
    char text[32];
    // The masks keep each part within 0 to 255, so the longest result is 15 characters and its
    // zero, well inside the buffer.
    std::snprintf(text, sizeof text, "%02d.%02d.%02d.%02d", v.major & 0xFF, v.minor & 0xFF, v.build & 0xFF,
                  v.revision & 0xFF);
    CopyText(pFirmwareVersion, "2.0B");
    CopyText(pDllVersion, std::string(text, 5));
    CopyText(pApiVersion, std::string(text + 6, 5));
    return 0;
}

ZOV00132_EXPORT uint32_t PassThruGetLastError(char* pErrorDescription) {
    if (!pErrorDescription) {
        // The text set here can be fetched by a later call that brings a valid pointer.
        gTable->SetLastError("Parameter == NULL!");
        return ERR_NULLPARAMETER;
    }
    CopyText(pErrorDescription, gTable->TakeLastError());
    return 0;
}

// The pointers go on unchecked because the request decides whether they are needed: naming a
// protocol library requires an input, while clearing the receive buffer takes none.
ZOV00132_EXPORT uint32_t PassThruIoctl(uint32_t channelId, uint32_t ioctlId, void* pInput, void* pOutput) {
    return gTable->WithChannel(channelId, Kind::Ioctl,
                              [&](CZovJ2534Channel& c) { return c.Ioctl(ioctlId, pInput, pOutput); });
}

// Callers may bind by number instead of name, so an ordinal must keep its function; renumbering
// would send them to another one without any load error.
ZOV_EXPORT_ORDINAL(1, PassThruConnect);
ZOV_EXPORT_ORDINAL(2, PassThruDisconnect);
ZOV_EXPORT_ORDINAL(3, PassThruReadMsgs);
ZOV_EXPORT_ORDINAL(4, PassThruWriteMsgs);
ZOV_EXPORT_ORDINAL(5, PassThruStartPeriodicMsg);
ZOV_EXPORT_ORDINAL(6, PassThruStopPeriodicMsg);
ZOV_EXPORT_ORDINAL(7, PassThruStartMsgFilter);
ZOV_EXPORT_ORDINAL(8, PassThruStopMsgFilter);
ZOV_EXPORT_ORDINAL(9, PassThruSetProgrammingVoltage);
ZOV_EXPORT_ORDINAL(10, PassThruReadVersion);
ZOV_EXPORT_ORDINAL(11, PassThruGetLastError);
ZOV_EXPORT_ORDINAL(12, PassThruIoctl);
// Number 13 is not assigned here; 14 and 15 carry the two exports beyond the standard set.
ZOV_EXPORT_ORDINAL(14, PassThruStartMsgFilter_PreConfig);
ZOV_EXPORT_ORDINAL(15, PassThruWriteMsgsLarge);

// The exports have exactly the types their callers bind.
static_assert(std::is_same_v<decltype(&PassThruConnect), PFN_PassThruConnect>);
static_assert(std::is_same_v<decltype(&PassThruDisconnect), PFN_PassThruDisconnect>);
static_assert(std::is_same_v<decltype(&PassThruReadMsgs), PFN_PassThruReadMsgs>);
static_assert(std::is_same_v<decltype(&PassThruWriteMsgs), PFN_PassThruWriteMsgs>);
// The large write is bound through the plain write's type, so the two signatures must change
// together.
static_assert(std::is_same_v<decltype(&PassThruWriteMsgsLarge), PFN_PassThruWriteMsgs>);
static_assert(std::is_same_v<decltype(&PassThruStartPeriodicMsg), PFN_PassThruStartPeriodicMsg>);
static_assert(std::is_same_v<decltype(&PassThruStopPeriodicMsg), PFN_PassThruStopPeriodicMsg>);
static_assert(std::is_same_v<decltype(&PassThruStartMsgFilter), PFN_PassThruStartMsgFilter>);
static_assert(std::is_same_v<decltype(&PassThruStartMsgFilter_PreConfig), PFN_PassThruStartMsgFilter>);
static_assert(std::is_same_v<decltype(&PassThruStopMsgFilter), PFN_PassThruStopMsgFilter>);
static_assert(std::is_same_v<decltype(&PassThruSetProgrammingVoltage), PFN_PassThruSetProgrammingVoltage>);
static_assert(std::is_same_v<decltype(&PassThruReadVersion), PFN_PassThruReadVersion>);
static_assert(std::is_same_v<decltype(&PassThruGetLastError), PFN_PassThruGetLastError>);
static_assert(std::is_same_v<decltype(&PassThruIoctl), PFN_PassThruIoctl>);
