// Texts of the runtime error numbers (error type 0), number by number.
// Clients match on these texts: keep them exactly as they are.

#include <array>

#include "ErrorTables.h"

namespace Zov::ProtEC {
namespace {

// Holds the message format of the runtime error numbers 1 to 24 and hands the rows out as a
// read-only view. TranslateDCError picks a row by position and fills its single %X with the low 32
// bits of the code, so number 5 reads index 4 and its text ends in "(0x5)". A compile-time check
// ties position to number, so a new row goes at the end, with the next number and one 32-bit hex
// placeholder.
constexpr std::array kRuntimeErrorTexts{
    RuntimeErrorText{1, u"RT_ERROR_HARDWARE_INIT_FAILED (0x%X)"},
    RuntimeErrorText{2, u"RT_ERROR_PROJECTFILE_LOAD_ERROR (0x%X)"},
    RuntimeErrorText{3, u"RT_ERROR_SERVICE_INIT_FAILED (0x%X)"},
    RuntimeErrorText{4, u"RT_ERROR_SERVICE_TIMEOUT (0x%X)"},
    RuntimeErrorText{5, u"RT_ERROR_SERVICE_INVALID_PROTOCOL_SEQUENCE (0x%X)"},
    RuntimeErrorText{6, u"RT_ERROR_SERVICE_INVALID_PROTOCOL_MESSAGE (0x%X)"},
    RuntimeErrorText{7, u"RT_ERROR_SERVICE_INVALID_CONFIGURATION (0x%X)"},
    RuntimeErrorText{8, u"RT_ERROR_BUFFER_OVERFLOW (0x%X)"},
    RuntimeErrorText{9, u"RT_ERROR_BUSOFF (0x%X)"},
    RuntimeErrorText{10, u"RT_ERROR_ERRORPASSIVE (0x%X)"},
    RuntimeErrorText{11, u"RT_ERROR_TX_TIMEOUT (0x%X)"},
    RuntimeErrorText{12, u"RT_ERROR_TX_ERROR (0x%X)"},
    RuntimeErrorText{13, u"RT_ERROR_PROTOCOL_UNSUPPORTED (0x%X)"},
    RuntimeErrorText{14, u"RT_ERROR_ODX_ELEMENT_UNSUPPORTED (0x%X)"},
    RuntimeErrorText{15, u"RT_ERROR_ODX_ELEMENT_MISSING (0x%X)"},
    RuntimeErrorText{16, u"RT_ERROR_ODXFILE_LOAD_ERROR (0x%X)"},
    RuntimeErrorText{17, u"RT_ERROR_COMPARAM_LOAD_ERROR (0x%X)"},
    RuntimeErrorText{18, u"RT_ERROR_SHOULD_NOT_HAPPEN (0x%X)"},
    RuntimeErrorText{19, u"RT_ERROR_KVADRA_INIT_FAILED (0x%X)"},
    RuntimeErrorText{20, u"RT_ERROR_PROTDLL_INIT_FAILED (0x%X)"},
    RuntimeErrorText{21, u"RT_ERROR_ADDRESS_CLAIMING (0x%X)"},
    RuntimeErrorText{22, u"RT_ERROR_DATABASE_INIT_FAILED (0x%X)"},
    RuntimeErrorText{23, u"RT_ERROR_UNKNOWN (0x%X)"},
    RuntimeErrorText{24, u"RT_ERROR_ODX_NO_MATCHING_RESPONSE (0x%X)"},
};

// The lookup indexes by number - 1.
constexpr bool NumberedWithoutGaps() {
    // Without the row for 7, for example, index 6 would hold number 8 instead of 7 and the check
    // would fail there.
    for (size_t i = 0; i < kRuntimeErrorTexts.size(); ++i)
        if (kRuntimeErrorTexts[i].number != i + 1) return false;
    return true;
}
// A gap, a duplicate or a swapped pair stops the build here; at run time it would give callers the
// text of another error.
static_assert(NumberedWithoutGaps());

}  // namespace

// The span views an array with static storage, so no copy is needed. Its size is also the upper
// bound of the lookup.
std::span<const RuntimeErrorText> RuntimeErrorTexts() { return kRuntimeErrorTexts; }

}  // namespace Zov::ProtEC
