#pragma once
// Adapters of the two protocols that hand a service to a host library performing a longer
// action (a flash download, for example): the action host, told which action library to load,
// the version range it must have and three options; and the download host, which only gets
// baud rate and time-out.

#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>

#include <string>

namespace KVTActionProtocolId {
inline constexpr uint32_t ACTION = 0x1000C;
inline constexpr uint32_t DOWNLOAD = 0x10006;
}  // namespace KVTActionProtocolId

// Results of the action host's configuration that have a text of their own.
inline constexpr uint32_t KVT_ACTION_VERSION_MISMATCH = 0xC000F;
inline constexpr uint32_t KVT_ACTION_EXCEPTION = 0xC0010;

// The action library is named by a comparam, that is by a database or a client. The host
// resolves the name in the installation's library folders only, so a name that is given must be
// a bare library name: one with a path separator, "..", a NUL, or too long for the record (a cut
// name would name another library) is refused before anything is sent. An empty name is sent.
bool fn_IsBareActionLibraryName(const std::u16string& name);

class CZovKVTActionProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    // IOCTL 0x20002, raised to 0x20003 / 0x20004 / 0x20005 by the last of the three options
    // present, so that it tells the host how far the record is valid.
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};

// Sends nothing: the download host takes only the baud rate and the time-out.
class CZovKVTDownloadProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetBaudrate(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
};
