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
    EXPECT_EQ(r.Utf16LE(2), u"A\u20AC");
    EXPECT_TRUE(r.AtEnd());
}

TEST(ByteCodec, ReadsPastTheEndThrowAndLeaveThePositionAlone) {
    const uint8_t bytes[3] = {1, 2, 3};
    ByteReader r(bytes, sizeof bytes);
    EXPECT_THROW(r.U32(), TruncatedData);
    EXPECT_EQ(r.Position(), 0u);
    EXPECT_EQ(r.U16(), 0x0201);
    EXPECT_THROW(r.U16(), TruncatedData);
    EXPECT_THROW(r.Bytes(2), TruncatedData);
    EXPECT_THROW(r.Utf16LE(1), TruncatedData);
    EXPECT_THROW(r.Utf16LE(SIZE_MAX / 2 + 1), TruncatedData);  // no overflow in the length check
    EXPECT_THROW(r.Seek(4), TruncatedData);
    EXPECT_EQ(r.U8(), 3);
    ByteReader empty(nullptr, 10);  // a null buffer has no bytes, whatever size is claimed
    EXPECT_THROW(empty.U8(), TruncatedData);
}

TEST(ByteCodec, PatchOutsideTheDataThrows) {
    ByteWriter w;
    w.U32(0);
    w.PatchU32(0, 0xAABBCCDD);
    EXPECT_EQ(w.Data()[0], 0xDD);
    EXPECT_THROW(w.PatchU32(1, 0), TruncatedData);
    EXPECT_THROW(w.PatchU32(SIZE_MAX, 0), TruncatedData);
}
