#include "Zov/ProtEC/TranslateDCError.h"

#include <algorithm>

#include "ErrorTables.h"
#include "Zov/Platform/Text.h"

namespace {

constexpr int64_t kRuntimeErrorType = 0;
constexpr int64_t kFamilyErrorType = -1;

std::u16string RuntimeErrorText(int64_t errorCode, uint32_t low32) {
    const auto texts = Zov::ProtEC::RuntimeErrorTexts();
    // Only a plain number names a row; a value with upper bits set is not that number.
    if (errorCode >= 1 && uint64_t(errorCode) <= texts.size())
        return Zov::Platform::Format(texts[size_t(errorCode) - 1].format, low32);
    return Zov::Platform::Format(u"RT_ERROR_UNDEFINED (0x%X)", low32);
}

std::u16string FamilyErrorText(int64_t errorCode, uint32_t low32) {
    // The whole 64-bit value must equal a row: a sign-extended 32-bit code is not that code.
    if (errorCode >= 0 && errorCode <= int64_t(UINT32_MAX)) {
        const auto names = Zov::ProtEC::FamilyErrorNames();
        const auto row = std::ranges::lower_bound(names, low32, {}, &Zov::ProtEC::FamilyErrorName::code);
        if (row != names.end() && row->code == low32) {
            std::u16string text(row->name);
            text += Zov::Platform::Format(u"(0x%08X)", low32);
            return text;
        }
    }
    return Zov::Platform::Format(u"DC_ERROR_UNDEFINED (0x%08X)", low32);
}

}  // namespace

std::u16string TranslateDCError(int64_t errorType, int64_t errorCode, uint32_t* pCode) {
    if (errorType != kRuntimeErrorType && errorType != kFamilyErrorType) return {};

    const auto low32 = static_cast<uint32_t>(errorCode);
    if (pCode) *pCode = low32;
    return errorType == kRuntimeErrorType ? RuntimeErrorText(errorCode, low32)
                                          : FamilyErrorText(errorCode, low32);
}
