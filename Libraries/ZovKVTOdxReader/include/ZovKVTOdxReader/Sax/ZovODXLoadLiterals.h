#pragma once
// The enumerated words of the data-description elements and the model codes they load as. Words
// are compared case-sensitively and in full; a word outside a list gives that list's fallback.

#include "ZovKVTOdxReader/ZovODXEnums.h"

#include <string_view>

// BASE-DATA-TYPE of a coded type: the eight A_ types, else DATATYPE_NONE.
enumDataType ZovODXCodedDataType(std::u16string_view literal);
// BASE-DATA-TYPE of a physical type: as a coded type's, but the two 8-bit string types are not
// physical types and give DATATYPE_NONE.
enumDataType ZovODXPhysicalDataType(std::u16string_view literal);
// BASE-TYPE-ENCODING; "NONE" and unlisted words give ENCODING_NONE.
enumEncoding ZovODXEncoding(std::u16string_view literal);
// TERMINATION; unlisted words give END-OF-PDU.
enumTermination ZovODXTermination(std::u16string_view literal);
// DISPLAY-RADIX; unlisted words give DEC.
enumRadix ZovODXRadix(std::u16string_view literal);
// CATEGORY of a COMPU-METHOD; unlisted texts give IDENTICAL.
enumCompuCategory ZovODXCompuCategory(std::u16string_view literal);
// INTERVAL-TYPE of a limit; unlisted words give CLOSED.
enumIntervalType ZovODXIntervalType(std::u16string_view literal);
// VALIDITY of a scale constraint; unlisted words give VALID.
enumValidType ZovODXValidity(std::u16string_view literal);
// CATEGORY of a UNIT-GROUP; unlisted texts give COUNTRY.
enumGroupCategory ZovODXGroupCategory(std::u16string_view literal);
// IS-HIGHLOW-BYTE-ORDER: "true" and "1" are true, every other word false.
bool ZovODXBoolean(std::u16string_view literal);
