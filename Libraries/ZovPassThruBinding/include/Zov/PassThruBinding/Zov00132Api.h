#pragma once
// Run-time binding of the pass-through library "ZOV00132": loads it by name, resolves its
// 14 entry points, keeps the one channel its owner opens and passes that channel's id to the
// library. Every result comes back unchanged (0 success); nothing is thrown. One binding is
// used from one thread; several bindings load the library independently.

#include <Zov/J2534/ZovPassThru.h>
#include <Zov/Platform/SharedLibrary.h>

#include <cstdint>
#include <filesystem>

class CZov00132Api {
public:
    // The library is looked for beside this binding's library (installed with the runtime), then
    // beside the program, in the installation's library folders (ZOV_LIBRARY_PATH) and last by
    // the system's library search.
    CZov00132Api();
    // As above, but `firstFolder` (chosen by the host, e.g. a test) is searched first.
    explicit CZov00132Api(std::filesystem::path firstFolder);
    CZov00132Api(const CZov00132Api&) = delete;
    CZov00132Api& operator=(const CZov00132Api&) = delete;
    // Disconnects an open channel, then frees the library.
    virtual ~CZov00132Api();

    // Results of LoadApi.
    static constexpr uint32_t LOAD_OK = 0;
    static constexpr uint32_t LOAD_NO_LIBRARY = 1;
    static constexpr uint32_t LOAD_MISSING_ENTRY = 2;
    // Result of Connect when the library or an entry point cannot be bound.
    static constexpr uint32_t CONNECT_NOT_BOUND = 7;

    // Loads the library once and resolves every entry point still missing.
    uint32_t LoadApi();
    // Opens the channel. A channel that is still open is disconnected first, so a second
    // Connect does not leave the first channel open in the library.
    uint32_t Connect(uint32_t protocolId, uint32_t flags);
    // Closes the open channel; 0 without a library call when none is open.
    uint32_t Disconnect();

    // The wrappers below need a successful Connect (they call into the library directly).
    uint32_t ReadMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs);
    uint32_t WriteMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs);
    uint32_t WriteMsgsLarge(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs);
    uint32_t StartMsgFilter(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                            PASSTHRU_MSG* flowControl, uint32_t* filterId);
    uint32_t StartMsgFilterPreConfig(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                     PASSTHRU_MSG* flowControl, uint32_t* filterId);
    uint32_t StopMsgFilter(uint32_t filterId);
    uint32_t Ioctl(uint32_t ioctlId, void* input, void* output);

    // The open channel's id; 0 when none is open.
    uint32_t fn_GetChannelId() const { return m_ulChannelId; }

private:
    bool fn_IsBound() const;

    std::filesystem::path m_firstFolder;
    Zov::Platform::SharedLibrary m_library;
    uint32_t m_ulChannelId = 0;

    PFN_PassThruConnect m_pfnConnect = nullptr;
    PFN_PassThruDisconnect m_pfnDisconnect = nullptr;
    PFN_PassThruReadMsgs m_pfnReadMsgs = nullptr;
    PFN_PassThruWriteMsgs m_pfnWriteMsgs = nullptr;
    PFN_PassThruStartPeriodicMsg m_pfnStartPeriodicMsg = nullptr;
    PFN_PassThruStopPeriodicMsg m_pfnStopPeriodicMsg = nullptr;
    PFN_PassThruStartMsgFilter m_pfnStartMsgFilter = nullptr;
    PFN_PassThruStartMsgFilter m_pfnStartMsgFilterPreConfig = nullptr;
    PFN_PassThruStopMsgFilter m_pfnStopMsgFilter = nullptr;
    PFN_PassThruSetProgrammingVoltage m_pfnSetProgrammingVoltage = nullptr;
    PFN_PassThruReadVersion m_pfnReadVersion = nullptr;
    PFN_PassThruGetLastError m_pfnGetLastError = nullptr;
    PFN_PassThruIoctl m_pfnIoctl = nullptr;
    PFN_PassThruWriteMsgs m_pfnWriteMsgsLarge = nullptr;
};
