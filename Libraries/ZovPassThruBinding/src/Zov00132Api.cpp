/*
 * Forwards pass-through calls to a library bound at run time, adding the id of the one channel it
 * keeps. Connect is the way in: it has LoadApi load the library and fill the function pointers,
 * then stores the channel id that the forwarding methods pass on. Those methods check only that
 * the pointers are filled, not that a channel is open, so after Disconnect they still reach the
 * library, with id 0.
 */
#include <Zov/PassThruBinding/Zov00132Api.h>

#include <utility>

namespace {

constexpr const char* kLibraryName = "ZOV00132";

// The folder of this binding's library: the pass-through library is installed beside it.
std::filesystem::path RuntimeLibraryFolder() {
    // Only the address matters, not the value. It has to be static: a local on the stack would lie
    // outside the library's image and could not identify its folder.
    static const int anchor = 0;
    return Zov::Platform::FolderOfAddress(&anchor);
}

// The function type is deduced from the slot, so nothing checks that the name belongs to it; a
// wrong pairing still compiles.
template <class Function>
bool Resolve(Zov::Platform::SharedLibrary& library, Function& slot, const char* name) {
    // A filled slot is kept, so a repeated LoadApi looks up only what is still missing.
    if (!slot) slot = library.FunctionNamed<Function>(name);
    return slot != nullptr;
}

}  // namespace

CZov00132Api::CZov00132Api() : m_firstFolder(RuntimeLibraryFolder()) {}

CZov00132Api::CZov00132Api(std::filesystem::path firstFolder) : m_firstFolder(std::move(firstFolder)) {}

CZov00132Api::~CZov00132Api() {
    // Must come before Unload, because it calls through a pointer into the library.
    Disconnect();
    m_library.Unload();
}

uint32_t CZov00132Api::LoadApi() {
    if (!m_library.IsLoaded() &&
        m_library.Load(kLibraryName, m_firstFolder) != Zov::Platform::LibraryStatus::Success)
        return LOAD_NO_LIBRARY;
    // Member order; the first missing name ends the work, and what was found stays resolved.
    const bool all = Resolve(m_library, m_pfnConnect, "PassThruConnect") &&
                     Resolve(m_library, m_pfnDisconnect, "PassThruDisconnect") &&
                     Resolve(m_library, m_pfnReadMsgs, "PassThruReadMsgs") &&
                     Resolve(m_library, m_pfnWriteMsgs, "PassThruWriteMsgs") &&
                     Resolve(m_library, m_pfnStartPeriodicMsg, "PassThruStartPeriodicMsg") &&
                     Resolve(m_library, m_pfnStopPeriodicMsg, "PassThruStopPeriodicMsg") &&
                     Resolve(m_library, m_pfnStartMsgFilter, "PassThruStartMsgFilter") &&
                     Resolve(m_library, m_pfnStartMsgFilterPreConfig, "PassThruStartMsgFilter_PreConfig") &&
                     Resolve(m_library, m_pfnStopMsgFilter, "PassThruStopMsgFilter") &&
                     Resolve(m_library, m_pfnSetProgrammingVoltage, "PassThruSetProgrammingVoltage") &&
                     Resolve(m_library, m_pfnReadVersion, "PassThruReadVersion") &&
                     Resolve(m_library, m_pfnGetLastError, "PassThruGetLastError") &&
                     Resolve(m_library, m_pfnIoctl, "PassThruIoctl") &&
                     Resolve(m_library, m_pfnWriteMsgsLarge, "PassThruWriteMsgsLarge");
    return all ? LOAD_OK : LOAD_MISSING_ENTRY;
}

bool CZov00132Api::fn_IsBound() const {
    // Holds because LoadApi stops at the first missing name: without PassThruIoctl, for example,
    // this slot is never tried and stays null. An entry point added after it in LoadApi must be
    // tested here instead.
    return m_pfnWriteMsgsLarge != nullptr;  // the last entry point: all are resolved
}

uint32_t CZov00132Api::Connect(uint32_t protocolId, uint32_t flags) {
    if (LoadApi() != LOAD_OK) return CONNECT_NOT_BOUND;
    // The library would keep the earlier channel open for the life of the process.
    if (m_ulChannelId != 0) Disconnect();
    // The library writes the new id straight into the member, which is 0 at this point.
    return m_pfnConnect(protocolId, flags, &m_ulChannelId);
}

uint32_t CZov00132Api::Disconnect() {
    if (m_ulChannelId == 0 || !fn_IsBound()) return 0;
    const uint32_t result = m_pfnDisconnect(m_ulChannelId);
    // Cleared even when the library reports an error, so the destructor does not close the same id
    // again.
    m_ulChannelId = 0;
    return result;
}

// A wrapper called before a successful Connect answers as an unbound Connect would, rather
// than calling through an empty pointer.
uint32_t CZov00132Api::ReadMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    return fn_IsBound() ? m_pfnReadMsgs(m_ulChannelId, msgs, count, timeoutMs) : CONNECT_NOT_BOUND;
}

uint32_t CZov00132Api::WriteMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    return fn_IsBound() ? m_pfnWriteMsgs(m_ulChannelId, msgs, count, timeoutMs) : CONNECT_NOT_BOUND;
}

uint32_t CZov00132Api::WriteMsgsLarge(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    return fn_IsBound() ? m_pfnWriteMsgsLarge(m_ulChannelId, msgs, count, timeoutMs) : CONNECT_NOT_BOUND;
}

uint32_t CZov00132Api::StartMsgFilter(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                      PASSTHRU_MSG* flowControl, uint32_t* filterId) {
    return fn_IsBound() ? m_pfnStartMsgFilter(m_ulChannelId, filterType, mask, pattern, flowControl, filterId)
                        : CONNECT_NOT_BOUND;
}

uint32_t CZov00132Api::StartMsgFilterPreConfig(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                               PASSTHRU_MSG* flowControl, uint32_t* filterId) {
    // Has the same pointer type as the plain filter call, so swapping the two slots would go
    // unnoticed by the compiler.
    return fn_IsBound()
               ? m_pfnStartMsgFilterPreConfig(m_ulChannelId, filterType, mask, pattern, flowControl, filterId)
               : CONNECT_NOT_BOUND;
}

uint32_t CZov00132Api::StopMsgFilter(uint32_t filterId) {
    return fn_IsBound() ? m_pfnStopMsgFilter(m_ulChannelId, filterId) : CONNECT_NOT_BOUND;
}

uint32_t CZov00132Api::Ioctl(uint32_t ioctlId, void* input, void* output) {
    return fn_IsBound() ? m_pfnIoctl(m_ulChannelId, ioctlId, input, output) : CONNECT_NOT_BOUND;
}
