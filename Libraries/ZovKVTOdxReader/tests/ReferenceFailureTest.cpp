/*
 * Checks the text made from a failed reference and its way into the reader's error message. A
 * CZovHandlerIdRef turns reference names into numbers, exceptions carry such a number, and
 * FormatReferenceFailure uses the same registry to get the name back.
 */
#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXReferenceFailure.h"

#include <gtest/gtest.h>

namespace {

TEST(ReferenceFailure, ElementWithIdentityNamesReferenceAndReferrer) {
    CZovHandlerIdRef ids;
    // Lookup registers the name on first sight and returns its number, so the name can be
    // recovered later.
    const uint32_t missing = ids.Lookup(u"DOP_MISSING");
    EXPECT_EQ(FormatReferenceFailure(CZovODXElementIdNotFoundException(u"SVC_1", u"Read data", missing), ids),
              u"REF-ID: DOP_MISSING\r\nElement Id: SVC_1\r\nElement name: Read data");
    // A number the registry never gave names no reference; its line stays, empty.
    EXPECT_EQ(FormatReferenceFailure(CZovODXElementIdNotFoundException(u"SVC_1", u"Read data", 4711), ids),
              u"\r\nElement Id: SVC_1\r\nElement name: Read data");
}

TEST(ReferenceFailure, OtherReferrersNameTheReferenceOnly) {
    CZovHandlerIdRef ids;
    const uint32_t missing = ids.Lookup(u"UNIT_KMH");
    EXPECT_EQ(FormatReferenceFailure(CZovODXObjectNotFoundException(missing), ids), u"REF-ID: UNIT_KMH");
    // This number was not given to a name, and with no referrer to report either, the whole text
    // is empty.
    EXPECT_EQ(FormatReferenceFailure(CZovODXObjectNotFoundException(ids.NextNumericId()), ids), u"");
}

// What a user sees after a load that could not resolve its references.
TEST(ReferenceFailure, TheReadersMessageCarriesTheLastFailure) {
    CZovHandlerIdRef ids;
    const uint32_t first = ids.Lookup(u"FIRST");
    const uint32_t second = ids.Lookup(u"SECOND");
    CZovODXReaderErrorInfo::ClearErrorInfo();
    CZovODXReaderErrorInfo::SetErrorInfo(FormatReferenceFailure(CZovODXObjectNotFoundException(first), ids));
    // Replaces the text set before instead of adding to it: FIRST does not appear in the message.
    CZovODXReaderErrorInfo::SetErrorInfo(
        FormatReferenceFailure(CZovODXElementIdNotFoundException(u"ECU", u"Engine", second), ids));
    EXPECT_EQ(CZovODXReaderErrorInfo::GetErrorMessage(ODX_E_UNRESOLVED_REFERENCES, u"project.odx"),
              u"Unable to resolve all references in project.odx\n\r"
              u"REF-ID: SECOND\r\nElement Id: ECU\r\nElement name: Engine");
    // The error text is static state shared by the tests, so it is cleared before and after use.
    CZovODXReaderErrorInfo::ClearErrorInfo();
}

}  // namespace
