/*
 * Completes an error from its 32-bit code: a text, a runtime number and a log line. Logging
 * happens during construction, so an error built with a code is reported even if nobody throws it;
 * the default constructor logs nothing.
 */
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>

#include <Zov/Platform/Text.h>

CZovKVTError::CZovKVTError() = default;

CZovKVTError::CZovKVTError(uint32_t code, const std::u16string& text)
    : m_ulErrorCode(code), m_strErrorText(text) {
    if (m_strErrorText.empty()) m_strErrorText = fn_CreateErrorString(code);
    m_llRTErrorCode = fn_ConvertErrorCodes(code);
    m_llRTErrorTable = 0;
    // Comes last because the log line uses the text settled above.
    fn_LogError();
}

CZovKVTError::~CZovKVTError() = default;

void CZovKVTError::fn_LogError() const noexcept {
    try {
        std::u16string line = Zov::Platform::Format(u"0x%lX:   ", m_ulErrorCode);
        line += m_strErrorText;
        CZovKVTLog::Instance().fn_WriteLine(line);
    } catch (...) {
        // Raising the error matters more than its log line.
    }
}

CZovKVTErrorProtocol::~CZovKVTErrorProtocol() = default;
CZovKVTErrorODX::~CZovKVTErrorODX() = default;
CZovKVTErrorSystem::~CZovKVTErrorSystem() = default;
CZovKVTErrorRuntime::~CZovKVTErrorRuntime() = default;
CZovKVTErrorHardware::~CZovKVTErrorHardware() = default;
