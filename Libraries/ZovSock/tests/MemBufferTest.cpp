// The ring buffer of in-process connection ends.
#include <Zov/Socket/CBuffer.h>

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using Zov::Socket::CBuffer;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> Bytes(int count, uint8_t first) {
    std::vector<uint8_t> v(static_cast<size_t>(count));
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(MemBuffer, NewBufferIsEmptyWithRoom) {
    CBuffer buffer;
    EXPECT_EQ(buffer.GetSize(), 8192u);
    EXPECT_EQ(buffer.GetUsed(), 0u);
    EXPECT_TRUE(buffer.GetCanWrite());
    EXPECT_FALSE(buffer.GetCanRead());
    EXPECT_TRUE(buffer.GetWriteReadyEvent()->IsSet());
    EXPECT_FALSE(buffer.GetReadReadyEvent()->IsSet());
}

TEST(MemBuffer, WriteStopsWhenFullAndEventsFollowTheState) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.SetSize(10));
    const auto data = Bytes(16, 0);
    EXPECT_EQ(buffer.Write(data.data(), 16), 10);
    EXPECT_FALSE(buffer.GetCanWrite());
    EXPECT_FALSE(buffer.GetWriteReadyEvent()->IsSet());
    EXPECT_TRUE(buffer.GetReadReadyEvent()->IsSet());
    EXPECT_EQ(buffer.Write(data.data(), 1), 0);
    uint8_t out[16];
    EXPECT_EQ(buffer.Read(out, 16, false), 10);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), Bytes(10, 0));
    EXPECT_FALSE(buffer.GetReadReadyEvent()->IsSet());
    EXPECT_TRUE(buffer.GetWriteReadyEvent()->IsSet());
}

TEST(MemBuffer, WrapAroundIsReadBackInOrder) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.SetSize(8));
    uint8_t out[8];
    const auto first = Bytes(6, 1);
    ASSERT_EQ(buffer.Write(first.data(), 6), 6);
    ASSERT_EQ(buffer.Read(out, 5, false), 5);
    // Write position 6 of 8: this write wraps to the start.
    const auto second = Bytes(7, 50);
    ASSERT_EQ(buffer.Write(second.data(), 7), 7);
    EXPECT_EQ(buffer.GetUsed(), 8u);
    ASSERT_EQ(buffer.Read(out, 8, false), 8);
    std::vector<uint8_t> expected{6};
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), expected);
}

TEST(MemBuffer, PeekLeavesTheBytes) {
    CBuffer buffer;
    const auto data = Bytes(4, 9);
    buffer.Write(data.data(), 4);
    uint8_t out[4];
    EXPECT_EQ(buffer.Read(out, 4, true), 4);
    EXPECT_EQ(buffer.GetUsed(), 4u);
    EXPECT_EQ(buffer.Read(out, 4, false), 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), data);
}

TEST(MemBuffer, SetSizeKeepsTheBytesAndRefusesTooSmall) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.SetSize(6));
    uint8_t out[16];
    const auto data = Bytes(6, 1);
    buffer.Write(data.data(), 6);
    buffer.Read(out, 4, false);
    buffer.Write(data.data(), 3);  // wrapped: 5 bytes stored
    EXPECT_FALSE(buffer.SetSize(4));
    EXPECT_EQ(buffer.GetUsed(), 5u);
    ASSERT_TRUE(buffer.SetSize(40960));
    EXPECT_TRUE(buffer.GetCanWrite());
    ASSERT_EQ(buffer.Read(out, 16, false), 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{5, 6, 1, 2, 3}));
}

TEST(MemBuffer, MergePutsBytesInFrontAndGrowsWhenNeeded) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.SetSize(4));
    auto later = Bytes(3, 10);
    buffer.Write(later.data(), 3);
    auto early = Bytes(3, 1);
    EXPECT_EQ(buffer.Merge(early.data(), 3, true), 6);
    auto tail = Bytes(2, 20);
    EXPECT_EQ(buffer.Merge(tail.data(), 2, false), 8);
    uint8_t out[8];
    ASSERT_EQ(buffer.Read(out, 8, false), 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 2, 3, 10, 11, 12, 20, 21}));
}

TEST(MemBuffer, BadArgumentsMoveNothing) {
    CBuffer buffer;
    uint8_t b = 1;
    EXPECT_EQ(buffer.Write(nullptr, 4), 0);
    EXPECT_EQ(buffer.Write(&b, -1), 0);
    EXPECT_EQ(buffer.Read(nullptr, 4, false), 0);
    EXPECT_EQ(buffer.Merge(nullptr, 3, true), 8192);
    EXPECT_EQ(buffer.GetUsed(), 0u);
}

}  // namespace
