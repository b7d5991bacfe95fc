#include "Data/ZovKVTCodePages.h"

#include <ZovKVTOdxReader/ZovODXEnums.h>

#include <array>

namespace ZovKVTData {
namespace {

using Table = std::array<char16_t, 256>;

// ISO-8859-2, bytes 0xA0 to 0xFF.
constexpr char16_t kIso88592High[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7,  // A0
    0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,  // A8
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,  // B0
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// WINDOWS-1252, bytes 0x80 to 0x9F (0xA0 to 0xFF equal ISO-8859-1).
constexpr char16_t kWindows1252C1[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,  // 88
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,  // 98
};

constexpr Table MakeTable(int encoding) {
    Table table{};
    for (int b = 0; b < 0x80; ++b) table[b] = char16_t(b);
    for (int b = 0xA0; b < 0x100; ++b)
        table[b] = encoding == ENCODING_ISO_8859_2 ? kIso88592High[b - 0xA0] : char16_t(b);
    if (encoding == ENCODING_WINDOWS_1252)
        for (int b = 0x80; b < 0xA0; ++b) table[b] = kWindows1252C1[b - 0x80];
    return table;
}

constexpr Table kIso88591 = MakeTable(ENCODING_ISO_8859_1);
constexpr Table kIso88592 = MakeTable(ENCODING_ISO_8859_2);
constexpr Table kWindows1252 = MakeTable(ENCODING_WINDOWS_1252);

const Table* TableOf(int encoding) {
    switch (encoding) {
        case ENCODING_ISO_8859_1: return &kIso88591;
        case ENCODING_ISO_8859_2: return &kIso88592;
        case ENCODING_WINDOWS_1252: return &kWindows1252;
        default: return nullptr;
    }
}

}  // namespace

bool HasCodePage(int encoding) { return TableOf(encoding) != nullptr; }

char16_t CodePageCharacter(int encoding, uint8_t byte) {
    const Table* table = TableOf(encoding);
    return table ? (*table)[byte] : char16_t(0);
}

int CodePageByte(int encoding, char16_t character) {
    const Table* table = TableOf(encoding);
    if (!table) return -1;
    if (character == 0) return 0;
    for (int b = 1; b < 256; ++b)
        if ((*table)[b] == character) return b;
    // A C1 control whose byte the table leaves without a character (all of them in the ISO
    // pages, the five holes of 1252) is that byte in the code page itself.
    if (character >= 0x80 && character <= 0x9F && (*table)[character] == 0) return int(character);
    return -1;
}

}  // namespace ZovKVTData
