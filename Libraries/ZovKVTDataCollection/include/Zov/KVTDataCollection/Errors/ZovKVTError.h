#pragma once
// Errors of the diagnostic engine. Every failure inside the engine is thrown by value as one
// of the subclasses below; the runtime core catches them one kind at a time and reports
// either (runtime error table, runtime error code) or (-1, error code) to its clients.
// Building an error from a code and a text completes an empty text from the error-text
// table, works out the runtime error code and writes one line to the runtime's error log.
// Copies neither complete the text nor log again, so a rethrown copy is logged once.

#include <Zov/KVTDataCollection/Errors/ZovKVTErrorCodes.h>

#include <cstdint>
#include <string>

class CZovKVTError {
public:
    // Code 0, empty text, runtime error table 0, runtime error code 23 (unknown).
    CZovKVTError();
    CZovKVTError(const CZovKVTError& other) = default;
    CZovKVTError& operator=(const CZovKVTError& other) = default;
    virtual ~CZovKVTError();

    uint32_t fn_GetErrorCode() const { return m_ulErrorCode; }
    std::u16string fn_GetErrorString() const { return m_strErrorText; }
    int64_t fn_GetRTErrorCode() const { return m_llRTErrorCode; }
    int64_t fn_GetRTErrorTable() const { return m_llRTErrorTable; }

    // Module prefix and message of a code, or "Unknown Error".
    static std::u16string fn_CreateErrorString(uint32_t code);
    // Runtime error number (table 0) of a code; 23 for every code without an entry.
    static int64_t fn_ConvertErrorCodes(uint32_t code);
    // True when the code means that a read found no answer (yet) rather than a failure.
    static bool fn_IsTimeoutError(uint32_t code);

protected:
    // The constructor every raiser uses, through one of the subclasses.
    CZovKVTError(uint32_t code, const std::u16string& text);

private:
    void fn_LogError() const noexcept;

    uint32_t m_ulErrorCode = 0;
    std::u16string m_strErrorText;
    int64_t m_llRTErrorTable = 0;
    int64_t m_llRTErrorCode = RT_ERROR_UNKNOWN;
};

// Failures reported by the pass-through or a protocol library (their own code), unsupported
// protocols, comparams missing for a protocol, failed adapter configuration.
class CZovKVTErrorProtocol : public CZovKVTError {
public:
    CZovKVTErrorProtocol() = default;
    CZovKVTErrorProtocol(uint32_t code, const std::u16string& text) : CZovKVTError(code, text) {}
    CZovKVTErrorProtocol(const CZovKVTErrorProtocol&) = default;
    CZovKVTErrorProtocol& operator=(const CZovKVTErrorProtocol&) = default;
    ~CZovKVTErrorProtocol() override;
};

// ODX data the engine cannot code or decode, no matching response, invalid configuration.
class CZovKVTErrorODX : public CZovKVTError {
public:
    CZovKVTErrorODX() = default;
    CZovKVTErrorODX(uint32_t code, const std::u16string& text) : CZovKVTError(code, text) {}
    CZovKVTErrorODX(const CZovKVTErrorODX&) = default;
    CZovKVTErrorODX& operator=(const CZovKVTErrorODX&) = default;
    ~CZovKVTErrorODX() override;
};

// Internal errors: data tree not shaped as described, invalid pass-through data, failed
// baud-rate setting, invalid service configuration, unknown service ids.
class CZovKVTErrorSystem : public CZovKVTError {
public:
    CZovKVTErrorSystem() = default;
    CZovKVTErrorSystem(uint32_t code, const std::u16string& text) : CZovKVTError(code, text) {}
    CZovKVTErrorSystem(const CZovKVTErrorSystem&) = default;
    CZovKVTErrorSystem& operator=(const CZovKVTErrorSystem&) = default;
    ~CZovKVTErrorSystem() override;
};

// Project-file load failures, limit violations of request fields, failures while building
// request data.
class CZovKVTErrorRuntime : public CZovKVTError {
public:
    CZovKVTErrorRuntime() = default;
    CZovKVTErrorRuntime(uint32_t code, const std::u16string& text) : CZovKVTError(code, text) {}
    CZovKVTErrorRuntime(const CZovKVTErrorRuntime&) = default;
    CZovKVTErrorRuntime& operator=(const CZovKVTErrorRuntime&) = default;
    ~CZovKVTErrorRuntime() override;
};

// Interface hardware failures. Kept so handlers can name the kind; nothing raises it.
class CZovKVTErrorHardware : public CZovKVTError {
public:
    CZovKVTErrorHardware() = default;
    CZovKVTErrorHardware(const CZovKVTErrorHardware&) = default;
    CZovKVTErrorHardware& operator=(const CZovKVTErrorHardware&) = default;
    ~CZovKVTErrorHardware() override;
};
