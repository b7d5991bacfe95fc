#pragma once
// Steps the configuration-record adapters share: finding a comparam, reporting a missing one,
// telling whether the service uses a given comparam spec, checking the binding and the result
// of a configuration call.

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTComparams.h>
#include <Zov/PassThruBinding/Zov00132Api.h>

#include <cstdint>
#include <string>
#include <vector>

#include <string.h>

namespace KVTAdapter {

inline const IZovKVTComparam* Find(const IZovKVTDiagCommComparams* diagComm, const char16_t* id) {
    return diagComm ? diagComm->GetComParamByID(id) : nullptr;
}

// A required comparam; its absence is reported with `missingText` before anything is sent.
inline const IZovKVTComparam* Required(const IZovKVTDiagCommComparams* diagComm, const char16_t* id,
                                       const char16_t* missingText) {
    const IZovKVTComparam* comparam = Find(diagComm, id);
    if (!comparam) throw CZovKVTErrorProtocol(DATA_DATA_MISSING_ODX_COMPONENT, missingText);
    return comparam;
}

// True when the service's comparam spec has the ID `specId`.
inline bool SpecIs(const IZovKVTDiagCommComparams* diagComm, const char16_t* specId) {
    return diagComm && diagComm->GetComparamSpecID() == specId;
}

// The owner always hands in its binding; a missing one is an engine fault, not a crash.
inline CZov00132Api& Binding(CZov00132Api* binding, const char16_t* protocolName) {
    if (!binding) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, std::u16string(protocolName) + u" - no pass-through binding");
    return *binding;
}

inline void ThrowIfFailed(uint32_t result, const char16_t* text) {
    if (result != 0) throw CZovKVTErrorProtocol(result, text);
}

// Records that carry credentials are wiped once the library has taken them, so no copy of a
// password lingers in freed memory.
inline void Wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
}
inline void Wipe(std::u16string& text) {
    if (!text.empty()) ::explicit_bzero(text.data(), text.size() * sizeof(char16_t));
}

}  // namespace KVTAdapter
