/*
 * Checks byte-level encoding and decoding against hand-written byte lists, so a writer and a
 * reader that share the same mistake cannot hide it from each other. Writer output is compared
 * first and then read back in the order it was written. The other tests cover the limits: reads,
 * seeks and patches outside the data must throw TruncatedData, while UTF-16 text fields are cut
 * short without an error.
 */
#include "Zov/Platform/ByteCodec.h"

#include <gtest/gtest.h>

using namespace Zov::Platform;

TEST(ByteCodec, WriterProducesLittleAndBigEndianBytes) {
    ByteWriter w;
    w.U8(0x01);
    w.U16(0x0302);
    w.U32(0x07060504);
    w.U64(0x0F0E0D0C0B0A0908ULL);
    w.U32BE(0x10111213);
    // 1.0 is 0x3FF0000000000000 as an IEEE double, so low byte first it gives six zero bytes, then
    // F0 and 3F.
    w.F64(1.0);
    w.Utf16LE(u"A\u20AC");
    const std::vector<uint8_t> expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                           0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0, 0, 0, 0, 0, 0,
                                           0xF0, 0x3F, 0x41, 0x00, 0xAC, 0x20};
    EXPECT_EQ(w.Data(), expected);

    ByteReader r(w.Data().data(), w.Size());
    EXPECT_EQ(r.U8(), 0x01);
    EXPECT_EQ(r.U16(), 0x0302);
    EXPECT_EQ(r.U32(), 0x07060504u);
    EXPECT_EQ(r.U64(), 0x0F0E0D0C0B0A0908ULL);
    EXPECT_EQ(r.U32BE(), 0x10111213u);
    EXPECT_EQ(r.F64(), 1.0);
    // The count is in UTF-16 units, not bytes: 2 units take the last 4 of the 31 bytes, which
    // leaves the reader at its end.
    EXPECT_EQ(r.Utf16LE(2), u"A\u20AC");
    EXPECT_TRUE(r.AtEnd());
}

TEST(ByteCodec, RawLoadsReadTheirWidthInTheirOrder) {
    const uint8_t bytes[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(LoadLE16(bytes), 0x0201u);
    EXPECT_EQ(LoadLE24(bytes), 0x030201u);
    EXPECT_EQ(LoadLE32(bytes), 0x04030201u);
    EXPECT_EQ(LoadBE16(bytes), 0x0102u);
    EXPECT_EQ(LoadBE32(bytes), 0x01020304u);
}

TEST(ByteCodec, ReadsPastTheEndThrowAndLeaveThePositionAlone) {
    const uint8_t bytes[3] = {1, 2, 3};
    ByteReader r(bytes, sizeof bytes);
    EXPECT_THROW(r.U32(), TruncatedData);
    EXPECT_EQ(r.Position(), 0u);
    EXPECT_EQ(r.U16(), 0x0201);
    // One byte is left at position 2, too few for a 16-bit value. The failed calls from here on
    // must not consume it, as the U8 below still has to return 3.
    EXPECT_THROW(r.U16(), TruncatedData);
    EXPECT_THROW(r.Bytes(2), TruncatedData);
    EXPECT_THROW(r.Utf16LE(1), TruncatedData);
    // Doubling this count to get bytes wraps round to 0, which a check on the product would
    // accept.
    EXPECT_THROW(r.Utf16LE(SIZE_MAX / 2 + 1), TruncatedData);  // no overflow in the length check
    EXPECT_THROW(r.Seek(4), TruncatedData);
    EXPECT_EQ(r.U8(), 3);
    ByteReader empty(nullptr, 10);  // a null buffer has no bytes, whatever size is claimed
    EXPECT_THROW(empty.U8(), TruncatedData);
}

TEST(ByteCodec, Utf16TextRoundTripsEveryUnitAndDropsAnOddLastByte) {
    // The explicit length of 6 units (A, the euro sign, two surrogates, zero, Z) is needed because
    // a plain literal would end at the zero unit.
    const std::u16string text(u"A\u20AC\U0001F600\0Z", 6);  // a surrogate pair and a zero unit, kept as sent
    ByteWriter w;
    w.Utf16LE(text);
    EXPECT_EQ(Utf16LEText(w.Data()), text);
    w.U8(0x41);
    EXPECT_EQ(Utf16LEText(w.Data()), text);
    EXPECT_EQ(Utf16LEText({}), u"");
    EXPECT_EQ(Utf16LEText(std::vector<uint8_t>{0x41}), u"");
}

TEST(ByteCodec, PatchOutsideTheDataThrows) {
    ByteWriter w;
    w.U32(0);
    w.PatchU32(0, 0xAABBCCDD);
    EXPECT_EQ(w.Data()[0], 0xDD);
    // Four bytes from offset 1 would end at 5 in a buffer of 4. With SIZE_MAX below, offset plus 4
    // wraps to 3, so a check on the sum alone would let it through.
    EXPECT_THROW(w.PatchU32(1, 0), TruncatedData);
    EXPECT_THROW(w.PatchU32(SIZE_MAX, 0), TruncatedData);
}

TEST(ByteCodec, Utf16FieldStopsAtItsZeroTheFieldsEndOrTheDatasEnd) {
    // Bytes of the message: 'A' 'B' 0 'C', a surrogate pair (U+1F600), 0, then one odd byte.
    const std::vector<uint8_t> message = {0x41, 0, 0x42, 0, 0, 0, 0x43, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 0x44};
    struct Case {
        const char* what;
        size_t offset, fieldBytes;
        std::u16string text;
        bool terminated;
    };
    const Case cases[] = {
        {"terminator inside the field", 0, 8, u"AB", true},
        {"no terminator within the field", 0, 4, u"AB", false},
        {"odd field length: the last byte is no unit", 0, 5, u"AB", false},
        {"empty field", 0, 0, u"", false},
        {"text right at its terminator", 4, 8, u"", true},
        {"surrogate pair kept whole", 6, 8, u"C\U0001F600", true},
        {"pair cut by the field's end keeps its first half", 6, 4, u"C\xD83D", false},
        {"field running past the end of the message", 8, 64, u"\U0001F600", true},
        {"field starting at the odd last byte", 14, 64, u"", false},
        {"field starting past the end", 15, 64, u"", false},
        {"offset far past the end", SIZE_MAX, SIZE_MAX, u"", false},
    };
    // Offsets and lengths are in bytes, the text in units. For example, offset 6 with 8 bytes
    // covers C, both surrogates and the zero, so the text is terminated; with 4 bytes it ends
    // after the first surrogate and is not.
    for (const Case& c : cases) {
        const Utf16Field field = ReadUtf16Field(message, c.offset, c.fieldBytes);
        EXPECT_EQ(field.text, c.text) << c.what;
        EXPECT_EQ(field.terminated, c.terminated) << c.what;
    }
    // Only the bytes given are read, however large the field claims to be.
    const std::vector<uint8_t> unterminated = {0x41, 0, 0x42};
    // The view holds only the two bytes of 'A', so a 'B' in the text would mean the read went past
    // the span into the vector's third byte.
    const Utf16Field cut = ReadUtf16Field(std::span(unterminated).first(2), 0, 1024);
    EXPECT_EQ(cut.text, u"A");
    EXPECT_FALSE(cut.terminated);
}
