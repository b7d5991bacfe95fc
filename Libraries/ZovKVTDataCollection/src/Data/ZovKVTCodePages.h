#pragma once
// The 8-bit code pages in which ODX strings are coded: ISO-8859-1, ISO-8859-2 and
// WINDOWS-1252. Bytes without a character (the C1 range of the ISO pages, the five holes of
// 1252) map to U+0000.

#include <cstdint>

namespace ZovKVTData {

// True for the encodings that have a code page here.
bool HasCodePage(int encoding);
// The character of a byte; U+0000 for a byte without one. The encoding must have a code page.
char16_t CodePageCharacter(int encoding, uint8_t byte);
// The byte of a character, or -1 when the code page has no byte for it (U+0000 is byte 0). A C1
// control U+0080..U+009F is its own byte where the table gives that byte no character.
int CodePageByte(int encoding, char16_t character);

}  // namespace ZovKVTData
