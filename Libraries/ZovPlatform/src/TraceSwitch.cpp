#include "Zov/Platform/TraceSwitch.h"

namespace Zov::Platform {

int CRegistryKey::Open(RegistryRoot root, std::string_view subKey) {
    Close();
    if (root != RegistryRoot::LocalMachine) return 0;
    if (key_.Open(subKey, RegistryAccess::ReadWrite) != RegistryStatus::Success) {
        key_.Close();
        return 0;
    }
    return 1;
}

int CRegistryKey::QueryDWORD(std::string_view name, uint32_t* out) const {
    if (!out) return 0;
    *out = 0;
    if (!key_.IsOpen()) return 0;
    uint32_t value = 0;
    if (key_.QueryDword(name, value) != RegistryStatus::Success) return 0;
    *out = value;
    return 1;
}

void CRegistryKey::Close() { key_.Close(); }

uint32_t ReadTraceSwitch(std::string_view subKey) {
    CRegistryKey key;
    uint32_t value = 0;
    if (key.Open(RegistryRoot::LocalMachine, subKey)) key.QueryDWORD(kTraceEnabledValue, &value);
    key.Close();
    return value;
}

}  // namespace Zov::Platform
