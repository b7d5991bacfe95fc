/*
 * Builds the message texts for the error codes of the ODX reader. GetErrorMessage looks the code
 * up in a fixed table, puts the argument into the format found and appends the detail text last
 * stored by SetErrorInfo. That detail is a single static string shared by all threads, and it
 * stays until it is replaced or cleared, since building a message does not consume it.
 */
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

#include <iterator>
#include <string_view>

#include "Zov/Platform/Text.h"

using Zov::Platform::Format;
using Zov::Platform::Widen;

// Guards m_errorInfo. It is not recursive, so a method that holds it must not call another one
// that locks it.
std::mutex CZovODXReaderErrorInfo::m_csErrorInfo;
std::u16string CZovODXReaderErrorInfo::m_errorInfo;

namespace {

// The texts are kept as 8-bit (Latin-1) strings, as they always were, and widened when a
// message is built; the only non-ASCII character is the acute accent (0xB4) of the first.
struct MessageFormat {
    uint32_t code;
    std::string_view format;
};

// The lookup takes the first entry with a matching code, so a second entry for the same code would
// have no effect. In the first text the hex escape ends at the t, which is no hex digit; a letter
// from a to f there would be drawn into it.
constexpr MessageFormat kFormats[] = {
    {ODX_E_FILE_OPEN, "Can\xB4t Open file %s."},
    {ODX_E_VALIDATION, "Validation of file %s failed!"},
    {ODX_E_CATEGORY_NOT_SUPPORTED, "An ODX category in file %s is not supported!"},
    {ODX_E_MULTIPLE_PROTOCOLS, "Multiple Protocolls are not supported\r\nwith this version!"},
    {ODX_E_COMPARAM_LOAD, "Failed to load Com-Param in %s!"},
    {ODX_E_COMPARAM_VALIDATE, "Failed to validate Com-Param %s!"},
    {ODX_E_DLC_NOT_FOUND, "Dialog-Layer-Container not found in %s!"},
    {ODX_E_BASE_VARIANTS_NOT_FOUND, "Base-Variants not found in %s!"},
    {ODX_E_BASE_VARIANT_NOT_FOUND, "Base-Variant not found in %s!"},
    {ODX_E_COMPARAM_SPEC_NOT_FOUND, "Com-Param-Spec not found!"},
    {ODX_E_UNRESOLVED_REFERENCES, "Unable to resolve all references in %s"},
    {ODX_E_DIAG_LAYER_ANALYSIS, "Error while analysing Diag-Layer in %s!"},
    {ODX_E_COMPARAM_ANALYSIS, "Error while analysing Com-Param in %s!"},
    {ODX_E_SAX_PARSE, "SAX Parser reported an error while parsing %s!"},
    {ODX_E_FATAL_UNKNOWN, "Fatal: Unknown error occured!"},
};

// Takes the argument first and the code second, in the order GetErrorMessage passes them.
constexpr std::string_view kUnknownCodeFormat = "Couldn't open file %s\nError Code: %Ix";

}  // namespace

void CZovODXReaderErrorInfo::ClearErrorInfo() {
    std::lock_guard lock(m_csErrorInfo);
    m_errorInfo.clear();
}

void CZovODXReaderErrorInfo::SetErrorInfo(std::u16string text) {
    std::lock_guard lock(m_csErrorInfo);
    m_errorInfo = std::move(text);
}

std::u16string CZovODXReaderErrorInfo::GetErrorMessage(uint32_t code, const std::u16string& argument) {
    // Held to the end, so that another thread cannot change the detail while it is being appended.
    std::lock_guard lock(m_csErrorInfo);
    std::u16string message;
    const MessageFormat* known = nullptr;
    for (const MessageFormat& entry : kFormats) {
        if (entry.code == code) {
            known = &entry;
            break;
        }
    }
    if (known == nullptr) {
        message = Format(Widen(kUnknownCodeFormat), argument, code);
    } else if (code == ODX_E_FATAL_UNKNOWN) {
        message = Format(Widen(known->format));
    } else {
        // Formats without a placeholder simply ignore the argument.
        message = Format(Widen(known->format), argument);
    }
    // Added even when no detail is stored: the message then simply ends with this line feed and
    // carriage return.
    message += u"\n\r";
    message += m_errorInfo;
    return message;
}
