/*
 * Turns the words of ODX attributes and texts into the reader's enum codes. Each enum has a
 * constant table of word and code, and a small public function passes that table to one shared
 * search together with the code to use for an unknown word. Unknown words raise no error, so a
 * caller cannot tell a misspelled word from one that really means the fallback. There is no shared
 * mutable state, and the functions can be called in any order.
 */
#include "ZovKVTOdxReader/Sax/ZovODXLoadLiterals.h"

#include <utility>

namespace {

// A plain scan that returns the first whole-word, case-sensitive match. The table size is deduced
// from the array, so a new row needs no count to be changed.
template <class E, size_t N>
E Lookup(const std::pair<std::u16string_view, E> (&table)[N], std::u16string_view literal, E fallback) {
    for (const auto& [word, code] : table)
        if (word == literal) return code;
    return fallback;
}

constexpr std::pair<std::u16string_view, enumDataType> kDataTypes[] = {
    {u"A_INT32", DATATYPE_A_INT32},
    {u"A_UINT32", DATATYPE_A_UINT32},
    {u"A_FLOAT32", DATATYPE_A_FLOAT32},
    {u"A_FLOAT64", DATATYPE_A_FLOAT64},
    {u"A_ASCIISTRING", DATATYPE_A_ASCIISTRING},
    {u"A_UTF8STRING", DATATYPE_A_UTF8STRING},
    {u"A_UNICODE2STRING", DATATYPE_A_UNICODE2STRING},
    {u"A_BYTEFIELD", DATATYPE_A_BYTEFIELD},
};

// NONE has a row although the fallback is the same code, so adding or removing that row changes no
// result.
constexpr std::pair<std::u16string_view, enumEncoding> kEncodings[] = {
    {u"BCD-P", ENCODING_BCD_P},
    {u"BCD-UP", ENCODING_BCD_UP},
    {u"1C", ENCODING_1C},
    {u"2C", ENCODING_2C},
    {u"SM", ENCODING_SM},
    {u"UTF-8", ENCODING_UTF8},
    {u"UCS-2", ENCODING_UCS2},
    {u"ISO-8859-1", ENCODING_ISO_8859_1},
    {u"ISO-8859-2", ENCODING_ISO_8859_2},
    {u"WINDOWS-1252", ENCODING_WINDOWS_1252},
    {u"NONE", ENCODING_NONE},
};

constexpr std::pair<std::u16string_view, enumTermination> kTerminations[] = {
    {u"END-OF-PDU", TERMINATION_END_OF_PDU},
    {u"ZERO", TERMINATION_ZERO},
    {u"HEX-FF", TERMINATION_HEX_FF},
};

constexpr std::pair<std::u16string_view, enumRadix> kRadixes[] = {
    {u"HEX", RADIX_HEX},
    {u"DEC", RADIX_DEC},
    {u"BIN", RADIX_BIN},
    {u"OCT", RADIX_OCT},
};

// Whole words are compared, so LINEAR does not catch SCALE-LINEAR and the order of the rows is
// free.
constexpr std::pair<std::u16string_view, enumCompuCategory> kCompuCategories[] = {
    {u"IDENTICAL", COMPU_IDENTICAL},
    {u"LINEAR", COMPU_LINEAR},
    {u"SCALE-LINEAR", COMPU_SCALE_LINEAR},
    {u"TEXTTABLE", COMPU_TEXTTABLE},
    {u"COMPUCODE", COMPU_COMPUCODE},
    {u"TAB-INTP", COMPU_TAB_INTP},
    {u"RAT-FUNC", COMPU_RAT_FUNC},
    {u"SCALE-RAT-FUNC", COMPU_SCALE_RAT_FUNC},
};

constexpr std::pair<std::u16string_view, enumIntervalType> kIntervalTypes[] = {
    {u"OPEN", INTERVAL_OPEN},
    {u"CLOSED", INTERVAL_CLOSED},
    {u"INFINITE", INTERVAL_INFINITE},
};

constexpr std::pair<std::u16string_view, enumValidType> kValidities[] = {
    {u"VALID", VALIDITY_VALID},
    {u"NOT-VALID", VALIDITY_NOT_VALID},
    {u"NOT-DEFINED", VALIDITY_NOT_DEFINED},
    {u"NOT-AVAILABLE", VALIDITY_NOT_AVAILABLE},
};

constexpr std::pair<std::u16string_view, enumGroupCategory> kGroupCategories[] = {
    {u"COUNTRY", GROUP_COUNTRY},
    {u"EQUIV-UNITS", GROUP_EQUIV_UNITS},
};

}  // namespace

// No row yields DATATYPE_NONE, so here that result means the word was not found.
enumDataType ZovODXCodedDataType(std::u16string_view literal) { return Lookup(kDataTypes, literal, DATATYPE_NONE); }

enumDataType ZovODXPhysicalDataType(std::u16string_view literal) {
    const enumDataType type = ZovODXCodedDataType(literal);
    // The two narrow string types are refused as physical types: "A_UTF8STRING" gives
    // DATATYPE_NONE, "A_UNICODE2STRING" passes unchanged.
    return type == DATATYPE_A_ASCIISTRING || type == DATATYPE_A_UTF8STRING ? DATATYPE_NONE : type;
}

enumEncoding ZovODXEncoding(std::u16string_view literal) { return Lookup(kEncodings, literal, ENCODING_NONE); }

enumTermination ZovODXTermination(std::u16string_view literal) {
    return Lookup(kTerminations, literal, TERMINATION_END_OF_PDU);
}

enumRadix ZovODXRadix(std::u16string_view literal) { return Lookup(kRadixes, literal, RADIX_DEC); }

enumCompuCategory ZovODXCompuCategory(std::u16string_view literal) {
    return Lookup(kCompuCategories, literal, COMPU_IDENTICAL);
}

enumIntervalType ZovODXIntervalType(std::u16string_view literal) {
    return Lookup(kIntervalTypes, literal, INTERVAL_CLOSED);
}

enumValidType ZovODXValidity(std::u16string_view literal) { return Lookup(kValidities, literal, VALIDITY_VALID); }

enumGroupCategory ZovODXGroupCategory(std::u16string_view literal) {
    return Lookup(kGroupCategories, literal, GROUP_COUNTRY);
}

// The match is exact, so "TRUE" or " true" gives false.
bool ZovODXBoolean(std::u16string_view literal) { return literal == u"true" || literal == u"1"; }
