#pragma once
// How a COM method that ran an exchange with the runtime reports a client exception: it answers
// S_OK and hands back a new error object naming the exchange (`label`, `labelCode`: "Connect" 0,
// "SessionStart" 600 or 606, "StartDiagSessionEx" 205, "RequestKVT_DC" 800, "ServiceCount" 100,
// "QueryECUVariant" 150).

#include <Zov_DC/Client/Exceptions.h>
#include <Zov_DC/Interfaces.h>

#include <cstdint>
#include <string_view>

namespace Zov::DC {

// Time-out: E_COMM_TIMEOUT with the label and its code. Unexpected id: E_COMM_PROTOCOL with the
// id's low 32 bits as decimal text and as code. Runtime error: E_KVT_DC with the translated text
// and code. Other exceptions: E_COMM_TIMEOUT with the label.
void RaiseErrorFromException(Zov::DC::IError** ppError, const CExceptionGeneric& exception, std::u16string_view label,
                             uint32_t labelCode);

}  // namespace Zov::DC
