// Every enumerated word of the data-description elements, its code, and each list's fallback.

#include "ZovKVTOdxReader/Sax/ZovODXLoadLiterals.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One row of a mapping table. A row may carry the fallback itself as its code, as A_ASCIISTRING
// does with -1 in the physical list: the word is then expected to be unrecognised, in every
// spelling.
struct Word {
    std::u16string literal;
    int32_t code;
};

// Each listed word gives its code; case, blanks, the empty word and an unknown word give `fallback`.
void ExpectList(const std::function<int32_t(std::u16string_view)>& map, const std::vector<Word>& words,
                int32_t fallback) {
    // Each row is looked up as written, in lower case, with a leading blank and with a trailing
    // blank, so a mapping passes only if it compares exactly and trims nothing.
    for (const Word& w : words) {
        // Copying char16_t into char unit by unit keeps the text only because the listed words are
        // plain ASCII.
        SCOPED_TRACE(std::string(w.literal.begin(), w.literal.end()));
        EXPECT_EQ(map(w.literal), w.code);
        std::u16string lower = w.literal;
        for (char16_t& c : lower)
            if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        // A word without capitals equals its lower-case form and would rightly give its code, so
        // the fallback is expected only where the two differ.
        if (lower != w.literal) {
            EXPECT_EQ(map(lower), fallback);
        }
        EXPECT_EQ(map(u" " + w.literal), fallback);
        EXPECT_EQ(map(w.literal + u" "), fallback);
    }
    EXPECT_EQ(map(u""), fallback);
    EXPECT_EQ(map(u"UNKNOWN"), fallback);
}

TEST(LoadLiterals, DataTypes) {
    const std::vector<Word> coded = {{u"A_INT32", 0},        {u"A_UINT32", 1},         {u"A_FLOAT32", 2},
                                     {u"A_FLOAT64", 3},      {u"A_ASCIISTRING", 4},    {u"A_UTF8STRING", 5},
                                     {u"A_UNICODE2STRING", 6}, {u"A_BYTEFIELD", 7}};
    // The cast gives each mapping the one int32_t signature that ExpectList takes.
    ExpectList([](std::u16string_view w) { return int32_t(ZovODXCodedDataType(w)); }, coded, -1);
    // A physical type has no 8-bit string types.
    const std::vector<Word> physical = {{u"A_INT32", 0},   {u"A_UINT32", 1},         {u"A_FLOAT32", 2},
                                        {u"A_FLOAT64", 3}, {u"A_ASCIISTRING", -1},   {u"A_UTF8STRING", -1},
                                        {u"A_UNICODE2STRING", 6}, {u"A_BYTEFIELD", 7}};
    // The six words shared with the coded list keep their codes, so 4 and 5 stay a gap here
    // instead of the later codes moving down.
    ExpectList([](std::u16string_view w) { return int32_t(ZovODXPhysicalDataType(w)); }, physical, -1);
}

TEST(LoadLiterals, Encodings) {
    ExpectList([](std::u16string_view w) { return int32_t(ZovODXEncoding(w)); },
               {{u"BCD-P", 0},
                {u"BCD-UP", 1},
                {u"1C", 2},
                {u"2C", 3},
                {u"SM", 4},
                {u"UTF-8", 5},
                {u"UCS-2", 6},
                {u"ISO-8859-1", 7},
                {u"ISO-8859-2", 8},
                {u"WINDOWS-1252", 9},
                {u"NONE", -1}},
               -1);
}

TEST(LoadLiterals, TerminationsRadixesCategoriesIntervalsValiditiesAndGroups) {
    // The fallback 0 is also the code of END-OF-PDU, so an absent or unknown termination reads as
    // END-OF-PDU.
    ExpectList([](std::u16string_view w) { return int32_t(ZovODXTermination(w)); },
               {{u"END-OF-PDU", 0}, {u"ZERO", 1}, {u"HEX-FF", 2}}, 0);
    // Codes start at 1 and the fallback is 2, so an unknown radix reads as DEC and no input is
    // expected to give 0.
    ExpectList([](std::u16string_view w) { return int32_t(ZovODXRadix(w)); },
               {{u"HEX", 1}, {u"DEC", 2}, {u"BIN", 3}, {u"OCT", 4}}, 2);
    ExpectList([](std::u16string_view w) { return int32_t(ZovODXCompuCategory(w)); },
               {{u"IDENTICAL", 0},
                {u"LINEAR", 1},
                {u"SCALE-LINEAR", 2},
                {u"TEXTTABLE", 3},
                {u"COMPUCODE", 4},
                {u"TAB-INTP", 5},
                {u"RAT-FUNC", 6},
                {u"SCALE-RAT-FUNC", 7}},
               0);
    // The fallback 1 makes an interval without a known type CLOSED, not the first code, OPEN.
    ExpectList([](std::u16string_view w) { return int32_t(ZovODXIntervalType(w)); },
               {{u"OPEN", 0}, {u"CLOSED", 1}, {u"INFINITE", 2}}, 1);
    ExpectList([](std::u16string_view w) { return int32_t(ZovODXValidity(w)); },
               {{u"VALID", 0}, {u"NOT-VALID", 1}, {u"NOT-DEFINED", 2}, {u"NOT-AVAILABLE", 3}}, 0);
    ExpectList([](std::u16string_view w) { return int32_t(ZovODXGroupCategory(w)); },
               {{u"COUNTRY", 0}, {u"EQUIV-UNITS", 1}}, 0);
}

TEST(LoadLiterals, ByteOrderIsTrueOnlyForTrueAndOne) {
    // ExpectList does not fit here: the result is a bool, and the accepted word is itself lower
    // case while its capital form must fail.
    for (std::u16string_view yes : {u"true", u"1"}) EXPECT_TRUE(ZovODXBoolean(yes));
    for (std::u16string_view no : {u"false", u"0", u"TRUE", u"True", u" true", u"", u"yes", u"01"})
        EXPECT_FALSE(ZovODXBoolean(no));
}

}  // namespace
