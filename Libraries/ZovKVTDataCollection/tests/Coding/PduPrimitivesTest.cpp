/*
 * Checks the bit and byte helpers that move a value between a bit array and PDU bytes, and the PDU
 * object that holds those bytes. Bit arrays run from the least significant bit up, while byte
 * arrays keep the high byte first, so packing and unpacking work from the last byte backwards. The
 * expected values are literal bytes, except in the round trip, where packing and unpacking check
 * one another at eight bit positions. The remaining cases pin what happens at the edges: empty
 * input, spans past the end, and targets that must grow.
 */
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPduPrimitives.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The bit array of the low `count` bits of value, least significant first.
KVTByteArray BitsOf(uint32_t value, size_t count) {
    // The shift is done on 32 bits, so count must not exceed 32; the callers here stay at 24 or
    // below.
    KVTByteArray bits;
    for (size_t i = 0; i < count; ++i) bits.push_back(uint8_t((value >> i) & 1u));
    return bits;
}

// The span is bit position plus bit length, rounded up to whole bytes: 12 bits at bit 5 reach 17
// bits and so touch 3 bytes.
struct SpanCase {
    uint32_t bitLength, bitPosition, span;
};

TEST(PduPrimitives, ByteSpanIsTheNumberOfBytesTouched) {
    // Zero bits at bit 3 still count as one byte, because the offset alone is rounded up; zero
    // bits at bit 0 count as none.
    const SpanCase cases[] = {{12, 4, 2}, {12, 5, 3}, {8, 0, 1}, {0, 0, 0}, {1, 7, 1}, {1, 0, 1},
                              {0, 3, 1}, {32, 0, 4}, {33, 0, 5}, {64, 7, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(fn_GetByteSpan(c.bitLength, c.bitPosition), c.span) << c.bitLength << "/" << c.bitPosition;
}

TEST(PduPrimitives, ExtractBytesCopiesTheSpanOnlyWhenItLiesInsideTheSource) {
    const KVTByteArray pdu{0x10, 0x20, 0x30, 0x40};
    // The stale byte shows that the output is replaced, not appended to.
    KVTByteArray out{0xEE};
    EXPECT_EQ(fn_ExtractBytes(pdu, 16, 2, 0, out), 0);  // ends exactly at the end
    EXPECT_EQ(out, (KVTByteArray{0x30, 0x40}));
    // Twelve bits at bit 4 fill two bytes, which are copied whole; shifting the value out is left
    // to unpacking.
    EXPECT_EQ(fn_ExtractBytes(pdu, 12, 1, 4, out), 0);
    EXPECT_EQ(out, (KVTByteArray{0x20, 0x30}));
    EXPECT_EQ(fn_ExtractBytes(pdu, 16, 3, 0, out), 1);  // one byte further
    EXPECT_TRUE(out.empty());
    // In 32 bits, 0xFFFFFFFF plus one byte would give 0 and seem to lie inside the source.
    EXPECT_EQ(fn_ExtractBytes(pdu, 8, 0xFFFFFFFFu, 0, out), 1);  // no wrap-around of the end
    // A length read from a hostile PDU is checked before anything is sized from it.
    EXPECT_EQ(fn_ExtractBytes(pdu, 0xFFFFFFF8u, 0, 0, out), 1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(fn_ExtractBytes(pdu, 0, 4, 0, out), 0);  // an empty span at the end
    EXPECT_TRUE(out.empty());
}

TEST(PduPrimitives, ChangeByteOrderReversesOrSwapsPairs) {
    KVTByteArray bytes{1, 2, 3, 4};
    fn_ChangeByteOrder(bytes, true);
    EXPECT_EQ(bytes, (KVTByteArray{2, 1, 4, 3}));
    // Works on the pairs swapped just before, so the full reversal starts from 2, 1, 4, 3.
    fn_ChangeByteOrder(bytes, false);
    EXPECT_EQ(bytes, (KVTByteArray{3, 4, 1, 2}));
    KVTByteArray odd{1, 2, 3};
    fn_ChangeByteOrder(odd, true);
    // With an odd number of bytes, pair swapping leaves the whole array alone, not just the last
    // byte.
    EXPECT_EQ(odd, (KVTByteArray{1, 2, 3}));
    fn_ChangeByteOrder(odd, false);
    EXPECT_EQ(odd, (KVTByteArray{3, 2, 1}));
    KVTByteArray empty;
    fn_ChangeByteOrder(empty, false);
    EXPECT_TRUE(empty.empty());
}

TEST(PduPrimitives, PackBitsFillsFromTheLastByteUpward) {
    KVTByteArray bytes{0x00, 0x00};
    // 0xABC moved up by 4 is 0xABC0; its low byte goes into the last element.
    fn_PackBits(BitsOf(0xABC, 12), 4, bytes);
    EXPECT_EQ(bytes, (KVTByteArray{0xAB, 0xC0}));

    KVTByteArray single{0x81};  // bits already set stay set
    fn_PackBits(BitsOf(0x2, 3), 2, single);
    EXPECT_EQ(single, KVTByteArray{0x89});

    KVTByteArray shortSpan{0x00};  // bits beyond the first byte are dropped
    fn_PackBits(BitsOf(0x3FF, 10), 0, shortSpan);
    EXPECT_EQ(shortSpan, KVTByteArray{0xFF});

    KVTByteArray untouched{0x5A};
    fn_PackBits({}, 3, untouched);
    EXPECT_EQ(untouched, KVTByteArray{0x5A});

    KVTByteArray none;  // bits without a byte to go into are dropped
    EXPECT_EQ(fn_PackBits(BitsOf(0x1, 16), 0, none), 0);
    EXPECT_TRUE(none.empty());
}

TEST(PduPrimitives, UnpackBitsPadsAndAppliesTheMask) {
    const KVTByteArray bytes{0xAB, 0xC0};
    KVTByteArray bits;
    fn_UnpackBits(bytes, 4, 12, bits, {});
    KVTByteArray expected = BitsOf(0xABC, 12);
    expected.resize(16, 0);
    EXPECT_EQ(bits, expected);

    // Mask entry i belongs to bit i. Entries 4 to 7 clear the middle digit of 0xABC, and bits 8 to
    // 11, for which the mask has no entry, are kept.
    fn_UnpackBits(bytes, 4, 12, bits, {1, 1, 1, 1, 0, 0, 0, 0});
    expected = BitsOf(0xA0C, 12);
    expected.resize(16, 0);
    EXPECT_EQ(bits, expected);

    fn_UnpackBits(KVTByteArray{0xFF}, 0, 12, bits, {});  // past the first byte bits read 0
    expected = BitsOf(0xFF, 12);
    expected.resize(16, 0);
    EXPECT_EQ(bits, expected);

    fn_UnpackBits(KVTByteArray{0x12, 0x34}, 0, 16, bits, {});
    EXPECT_EQ(bits, BitsOf(0x1234, 16));
}

TEST(PduPrimitives, UnpackBitsOfNoBytesIsASystemError) {
    KVTByteArray bits;
    try {
        fn_UnpackBits({}, 0, 8, bits, {});
        FAIL() << "no error";
    } catch (const CZovKVTErrorSystem& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_SYSTEM_ERROR);
    }
}

TEST(PduPrimitives, PackThenUnpackRoundTripsAtEveryBitPosition) {
    for (uint32_t position = 0; position < 8; ++position) {
        for (uint32_t length : {1u, 7u, 8u, 13u, 24u}) {
            // Keeps the low bits of the pattern, for 13 bits 0x03E1. The separate branch for 32
            // avoids a shift by the full width, which C++ leaves undefined.
            const uint32_t value = 0x00A5C3E1u & ((length == 32 ? 0u : (1u << length)) - 1u);
            KVTByteArray bytes(fn_GetByteSpan(length, position), 0);
            fn_PackBits(BitsOf(value, length), position, bytes);
            KVTByteArray bits;
            fn_UnpackBits(bytes, position, length, bits, {});
            KVTByteArray expected = BitsOf(value, length);
            // Unpacking delivers whole bytes of bits, so 13 bits come back as 16 with three zeros
            // on top.
            expected.resize((length + 7) / 8 * 8, 0);
            EXPECT_EQ(bits, expected) << "position " << position << " length " << length;
        }
    }
}

TEST(PduPrimitives, InsertBytesOverwritesAndGrows) {
    KVTByteArray target{1, 2, 3};
    fn_InsertBytes({9, 8}, 1, target);
    EXPECT_EQ(target, (KVTByteArray{1, 9, 8}));
    // Position 4 lies one past the end, so the gap at index 3 is filled with 0.
    fn_InsertBytes({7, 6}, 4, target);
    EXPECT_EQ(target, (KVTByteArray{1, 9, 8, 0, 7, 6}));
    // Even an empty insertion lengthens the target up to its position.
    fn_InsertBytes({}, 10, target);
    EXPECT_EQ(target.size(), 10u);
}

TEST(PduPrimitives, OrBytesAtHonoursTheByteOrder) {
    KVTByteArray pdu{0x11, 0x22};
    // The sequence is given high byte first; with false it is written reversed, after a zero fills
    // index 2.
    fn_OrBytesAt(pdu, 3, false, {0x00, 0x05});
    EXPECT_EQ(pdu, (KVTByteArray{0x11, 0x22, 0x00, 0x05, 0x00}));

    KVTByteArray highLow{0x11, 0x22};
    fn_OrBytesAt(highLow, 0, true, {0x00, 0x05});
    EXPECT_EQ(highLow, (KVTByteArray{0x11, 0x27}));

    KVTByteArray lowHigh{0x10, 0x20, 0x30};
    fn_OrBytesAt(lowHigh, 1, false, {0x01, 0x02});
    EXPECT_EQ(lowHigh, (KVTByteArray{0x10, 0x22, 0x31}));
}

TEST(PduPrimitives, OrBytesAtKeepsBytesOfAPduThatEndsInsideTheSequence) {
    KVTByteArray pdu{0x11, 0x22, 0x40};
    fn_OrBytesAt(pdu, 2, true, {0x01, 0x02});
    EXPECT_EQ(pdu, (KVTByteArray{0x11, 0x22, 0x41, 0x02}));
}

TEST(Pdu, FurthestEndOnlyGrowsAndClearResets) {
    CZovKVTPdu pdu;
    EXPECT_EQ(pdu.fn_GetMax(), 0);
    pdu.fn_SetMax(7);
    pdu.fn_SetMax(5);
    EXPECT_EQ(pdu.fn_GetMax(), 7);
    // The furthest end is a high-water mark, so smaller and negative values are ignored.
    pdu.fn_SetMax(-3);
    EXPECT_EQ(pdu.fn_GetMax(), 7);
    pdu.fn_GetBytes().assign({1, 2, 3});
    pdu.fn_Clear();
    EXPECT_EQ(pdu.fn_GetMax(), 0);
    EXPECT_TRUE(pdu.fn_GetBytes().empty());
    // Clearing must also release the storage, not merely set the size to 0.
    EXPECT_EQ(pdu.fn_GetBytes().capacity(), 0u);
}

}  // namespace
