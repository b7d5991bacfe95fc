/*
 * Turns a caught communication exception into a client error by its dynamic type: a protocol
 * exception gives its message id, a DC error its translated text and code, and the rest the
 * caller's label and code as a timeout.
 */
#include <Zov_DC/Client/ErrorFromException.h>

#include <Zov_DC/Error.h>

#include <Zov/Platform/Text.h>
#include <Zov/ProtEC/TranslateDCError.h>

#include <string>

namespace Zov::DC {

void RaiseErrorFromException(Zov::DC::IError** ppError, const CExceptionGeneric& exception, std::u16string_view label,
                             uint32_t labelCode) {
    if (const auto* protocol = dynamic_cast<const CExceptionCommunicationProtocol*>(&exception)) {
        // Keeps the id's low 32 bits as a signed number, so 4294967295 is reported as -1.
        const auto low = int32_t(uint32_t(uint64_t(protocol->GetId())));
        Zov::DC::RaiseError(ppError, Zov::DC::E_COMM_PROTOCOL, Zov::Platform::Utf8ToUtf16(std::to_string(low)),
                            uint32_t(low));
        return;
    }
    if (const auto* dc = dynamic_cast<const CExceptionDCError*>(&exception)) {
        uint32_t code = 0;
        const std::u16string text = TranslateDCError(dc->GetErrorType(), dc->GetErrorCode(), &code);
        Zov::DC::RaiseError(ppError, Zov::DC::E_KVT_DC, text, code);
        return;
    }
    Zov::DC::RaiseError(ppError, Zov::DC::E_COMM_TIMEOUT, label, labelCode);
}

}  // namespace Zov::DC
