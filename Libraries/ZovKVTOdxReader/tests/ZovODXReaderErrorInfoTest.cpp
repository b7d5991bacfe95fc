/*
 * Checks the texts built for reader error codes: a message chosen by the code, with the caller's
 * argument put in where it has a place, then "\n\r" and a detail text. SetErrorInfo stores the
 * detail in the class before GetErrorMessage appends it, and it stays until it is replaced or
 * cleared. That makes it shared state between tests, so the fixture clears it before and after
 * each one. The last test sets and reads it from several threads at once.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"

namespace {

struct MessageCase {
    uint32_t code;
    const char16_t* expected;  // for the argument u"a.odx", before "\n\r" and the detail text
};

// Texts are compared character by character, so spelling and line breaks must change here and in
// the class together. Some messages have no place for the argument, so a.odx is missing from them.
const MessageCase kCases[] = {
    {ODX_E_FILE_OPEN, u"Can\u00B4t Open file a.odx."},
    {ODX_E_VALIDATION, u"Validation of file a.odx failed!"},
    {ODX_E_CATEGORY_NOT_SUPPORTED, u"An ODX category in file a.odx is not supported!"},
    {ODX_E_MULTIPLE_PROTOCOLS, u"Multiple Protocolls are not supported\r\nwith this version!"},
    {ODX_E_COMPARAM_LOAD, u"Failed to load Com-Param in a.odx!"},
    {ODX_E_COMPARAM_VALIDATE, u"Failed to validate Com-Param a.odx!"},
    {ODX_E_DLC_NOT_FOUND, u"Dialog-Layer-Container not found in a.odx!"},
    {ODX_E_BASE_VARIANTS_NOT_FOUND, u"Base-Variants not found in a.odx!"},
    {ODX_E_BASE_VARIANT_NOT_FOUND, u"Base-Variant not found in a.odx!"},
    {ODX_E_COMPARAM_SPEC_NOT_FOUND, u"Com-Param-Spec not found!"},
    {ODX_E_UNRESOLVED_REFERENCES, u"Unable to resolve all references in a.odx"},
    {ODX_E_DIAG_LAYER_ANALYSIS, u"Error while analysing Diag-Layer in a.odx!"},
    {ODX_E_COMPARAM_ANALYSIS, u"Error while analysing Com-Param in a.odx!"},
    {ODX_E_SAX_PARSE, u"SAX Parser reported an error while parsing a.odx!"},
    {ODX_E_FATAL_UNKNOWN, u"Fatal: Unknown error occured!"},
    // Codes outside the table: lower-case hex without leading zeros.
    {0x90102004u, u"Couldn't open file a.odx\nError Code: 90102004"},
    {0x0000ABCDu, u"Couldn't open file a.odx\nError Code: abcd"},
    {0u, u"Couldn't open file a.odx\nError Code: 0"},
};

class ReaderErrorInfo : public ::testing::Test {
protected:
    void SetUp() override { CZovODXReaderErrorInfo::ClearErrorInfo(); }
    void TearDown() override { CZovODXReaderErrorInfo::ClearErrorInfo(); }
};

TEST_F(ReaderErrorInfo, EveryCodeHasItsExactMessageFollowedByTheDetailText) {
    for (const MessageCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code);
        // The previous round left its detail text behind, which would spoil the check of the bare
        // message.
        CZovODXReaderErrorInfo::ClearErrorInfo();
        EXPECT_EQ(CZovODXReaderErrorInfo::GetErrorMessage(c.code, u"a.odx"), std::u16string(c.expected) + u"\n\r");
        CZovODXReaderErrorInfo::SetErrorInfo(u"Reference 'DOP_1' not found");
        EXPECT_EQ(CZovODXReaderErrorInfo::GetErrorMessage(c.code, u"a.odx"),
                  std::u16string(c.expected) + u"\n\rReference 'DOP_1' not found");
    }
}

TEST_F(ReaderErrorInfo, ArgumentTextIsNeverReadAsAFormat) {
    // The percent signs must come out as written; taken as a printf format, %s and %n would use
    // arguments that nobody passed.
    EXPECT_EQ(CZovODXReaderErrorInfo::GetErrorMessage(ODX_E_VALIDATION, u"%s%d%n.odx"),
              u"Validation of file %s%d%n.odx failed!\n\r");
    // This message has no place for an argument, so the text is dropped.
    EXPECT_EQ(CZovODXReaderErrorInfo::GetErrorMessage(ODX_E_FATAL_UNKNOWN, u"%s"), u"Fatal: Unknown error occured!\n\r");
}

TEST_F(ReaderErrorInfo, LaterDetailReplacesEarlierAndClearEmptiesIt) {
    CZovODXReaderErrorInfo::SetErrorInfo(u"first");
    CZovODXReaderErrorInfo::SetErrorInfo(u"second");
    EXPECT_EQ(CZovODXReaderErrorInfo::GetErrorMessage(ODX_E_COMPARAM_SPEC_NOT_FOUND, u"x"),
              u"Com-Param-Spec not found!\n\rsecond");
    CZovODXReaderErrorInfo::ClearErrorInfo();
    EXPECT_EQ(CZovODXReaderErrorInfo::GetErrorMessage(ODX_E_COMPARAM_SPEC_NOT_FOUND, u"x"),
              u"Com-Param-Spec not found!\n\r");
}

TEST_F(ReaderErrorInfo, ConcurrentCallsSeeWholeDetailTexts) {
    // Both texts have the same length and each repeats one letter, so a mixture of the two equals
    // neither.
    const std::u16string a(300, u'a'), b(300, u'b');
    std::vector<std::thread> threads;
    std::atomic<bool> torn{false};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread runs; the locals
        // captured by reference outlive the threads thanks to the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Neighbouring threads start with different texts: at i = 0, thread 0 sets b and
                // thread 1 sets a.
                CZovODXReaderErrorInfo::SetErrorInfo((i + t) % 2 ? a : b);
                const std::u16string m = CZovODXReaderErrorInfo::GetErrorMessage(ODX_E_FATAL_UNKNOWN, u"");
                // The message itself contains no "\n\r", so the first match is the separator, and
                // adding 2 skips it.
                const std::u16string detail = m.substr(m.find(u"\n\r") + 2);
                // Another thread may have set its text since the call above, so either one is
                // right; an empty or mixed one is not.
                if (detail != a && detail != b) torn = true;
            }
        });
    }
    // Joining comes before the check so that every result is in, and because destroying a joinable
    // std::thread ends the program.
    for (auto& th : threads) th.join();
    EXPECT_FALSE(torn);
}

}  // namespace
