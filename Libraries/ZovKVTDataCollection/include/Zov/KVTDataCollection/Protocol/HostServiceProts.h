#pragma once
// Adapters of the protocols that reach a service of the host rather than a control unit: a
// database (ODBC), host services such as programs and files, and a groupware database. Each
// passes its connection settings to its library with one IOCTL; requests and answers then
// pass unchanged. No baud rate is set for them; the time-out ignores client overrides, the
// settings honour them.

#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>

namespace KVTHostServiceProtocolId {
inline constexpr uint32_t DATABASE = 0x10003;
inline constexpr uint32_t FILE = 0x10005;
inline constexpr uint32_t GROUPWARE = 0x10009;
}  // namespace KVTHostServiceProtocolId

// The database record carries the user's password to the library; it is never logged, and
// the adapter's copies are wiped once the library has taken them.
class CZovKVTDbProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};

class CZovKVTFileProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};

// Sends the path of the groupware client's initialisation file as 8-bit text; a path too long
// for the library's 260-byte buffer is refused rather than cut to another path.
class CZovKVTLotusNotesProt : public CZovKVTProtocol {
public:
    uint32_t fn_GetTimeout(const IZovKVTDiagCommComparams* diagComm, const KVTComparamOverrides* overrides) override;
    uint32_t fn_Configure(const IZovKVTDiagCommComparams* diagComm, CZov00132Api* binding,
                          const KVTComparamOverrides* overrides) override;
};
