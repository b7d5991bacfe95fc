#pragma once
// Result codes of the ODX reader (family 0x901xxxxx) and their messages. The loading
// operations return these codes; this class is the only source of their texts. It also keeps
// one process-wide detail text of the last reference failure, which every message carries.

#include <cstdint>
#include <mutex>
#include <string>

inline constexpr uint32_t ODX_E_FILE_OPEN = 0x90100000u;
inline constexpr uint32_t ODX_E_VALIDATION = 0x90100001u;
inline constexpr uint32_t ODX_E_CATEGORY_NOT_SUPPORTED = 0x90100002u;
inline constexpr uint32_t ODX_E_MULTIPLE_PROTOCOLS = 0x90100003u;
inline constexpr uint32_t ODX_E_COMPARAM_LOAD = 0x90101000u;
inline constexpr uint32_t ODX_E_COMPARAM_VALIDATE = 0x90101001u;
inline constexpr uint32_t ODX_E_DLC_NOT_FOUND = 0x90102000u;
inline constexpr uint32_t ODX_E_BASE_VARIANTS_NOT_FOUND = 0x90102001u;
inline constexpr uint32_t ODX_E_BASE_VARIANT_NOT_FOUND = 0x90102002u;
inline constexpr uint32_t ODX_E_COMPARAM_SPEC_NOT_FOUND = 0x90102003u;
inline constexpr uint32_t ODX_E_UNRESOLVED_REFERENCES = 0x90102005u;
inline constexpr uint32_t ODX_E_DIAG_LAYER_ANALYSIS = 0x90103000u;
inline constexpr uint32_t ODX_E_COMPARAM_ANALYSIS = 0x90103001u;
inline constexpr uint32_t ODX_E_SAX_PARSE = 0x90104000u;
inline constexpr uint32_t ODX_E_FATAL_UNKNOWN = 0x90199999u;

class CZovODXReaderErrorInfo {
public:
    CZovODXReaderErrorInfo() = default;
    virtual ~CZovODXReaderErrorInfo() = default;

    // Empties the detail text; every XML load starts with it.
    static void ClearErrorInfo();
    // Replaces the detail text (a later failure replaces an earlier one).
    static void SetErrorInfo(std::u16string text);
    // The code's message with `argument` for its placeholder, then "\n\r" and the detail text.
    static std::u16string GetErrorMessage(uint32_t code, const std::u16string& argument);

private:
    static std::mutex m_csErrorInfo;
    static std::u16string m_errorInfo;
};
