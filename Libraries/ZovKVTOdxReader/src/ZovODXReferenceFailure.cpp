/*
 * Builds the message text for two kinds of failed reference lookup. Both start from the failure's
 * numeric id, which the id map turns back into its string form; an id without a string gives empty
 * text instead of an error.
 */
#include "ZovKVTOdxReader/ZovODXReferenceFailure.h"

#include "ZovKVTOdxReader/ZovHandlerIdRef.h"

namespace {
std::u16string RefIdLine(uint32_t numericId, const CZovHandlerIdRef& ids) {
    const std::u16string* id = ids.FindIdString(numericId);
    return id ? u"REF-ID: " + *id : std::u16string();
}
}  // namespace

std::u16string FormatReferenceFailure(const CZovODXElementIdNotFoundException& failure, const CZovHandlerIdRef& ids) {
    // The line break follows the reference's line even when it is empty.
    std::u16string text = RefIdLine(failure.GetNumericId(), ids) + u"\r\n";
    text += u"Element Id: " + failure.GetID() + u"\r\n";
    text += u"Element name: " + failure.GetName();
    return text;
}

std::u16string FormatReferenceFailure(const CZovODXObjectNotFoundException& failure, const CZovHandlerIdRef& ids) {
    return RefIdLine(failure.GetNumericId(), ids);
}
