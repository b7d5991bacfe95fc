// The ring buffer of in-process connection ends.
#include <Zov/Socket/CBuffer.h>

#include <gtest/gtest.h>

#include <barrier>
#include <numeric>
#include <thread>
#include <vector>

using Zov::Socket::CBuffer;
using namespace std::chrono_literals;

namespace {

// Consecutive byte values counting up from `first`, so that a lost, repeated or misplaced byte
// shows in a comparison: Bytes(3, 10) is 10, 11, 12.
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
    // The write event is set before the first Write, so a writer that begins by waiting on it is
    // not held up.
    EXPECT_TRUE(buffer.GetWriteReadyEvent()->IsSet());
    EXPECT_FALSE(buffer.GetReadReadyEvent()->IsSet());
}

TEST(MemBuffer, WriteStopsWhenFullAndEventsFollowTheState) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.SetSize(10));
    const auto data = Bytes(16, 0);
    // Write takes what fits and returns that count: 10 of the 16 bytes offered. The other 6 stay
    // with the caller.
    EXPECT_EQ(buffer.Write(data.data(), 16), 10);
    EXPECT_FALSE(buffer.GetCanWrite());
    EXPECT_FALSE(buffer.GetWriteReadyEvent()->IsSet());
    EXPECT_TRUE(buffer.GetReadReadyEvent()->IsSet());
    // A full buffer answers 0, not a negative error.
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
    // Leaves one unread byte, the value 6, in front of everything written next.
    ASSERT_EQ(buffer.Read(out, 5, false), 5);
    // Write position 6 of 8: this write wraps to the start.
    const auto second = Bytes(7, 50);
    // Two bytes go to positions 6 and 7 and five to positions 0 to 4, right up to the unread byte
    // at position 5: 1 + 7 fills the buffer exactly.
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
    // The peek freed nothing, so the read below gets the same four bytes, and that read is the one
    // that removes them.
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
    // Four is less than the five bytes stored: the resize is refused and the contents stay as they
    // were.
    EXPECT_FALSE(buffer.SetSize(4));
    EXPECT_EQ(buffer.GetUsed(), 5u);
    ASSERT_TRUE(buffer.SetSize(40960));
    EXPECT_TRUE(buffer.GetCanWrite());
    // The bytes come out in the order written although they were stored wrapped: 5 and 6 are left
    // of the first write, then 1, 2, 3 of the second.
    ASSERT_EQ(buffer.Read(out, 16, false), 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{5, 6, 1, 2, 3}));
}

TEST(MemBuffer, MergePutsBytesInFrontAndGrowsWhenNeeded) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.SetSize(4));
    auto later = Bytes(3, 10);
    buffer.Write(later.data(), 3);
    auto early = Bytes(3, 1);
    // With `true` the bytes go before the stored ones. 3 + 3 does not fit in 4, so the buffer
    // grows to just what is needed, and Merge returns that new size.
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
    // The result is the buffer's size, not a count of bytes merged: nothing is stored here and it
    // is still 8192.
    EXPECT_EQ(buffer.Merge(nullptr, 3, true), 8192);
    EXPECT_EQ(buffer.GetUsed(), 0u);
}

// A writer and a reader on their own threads update the events at the same moments, in either
// order: whichever comes last leaves them as the buffer is, and every byte arrives in order.
// Checked after each of many rounds, when both have stopped.
TEST(MemBuffer, EventsEndAsTheStateAfterAWriterAndAReaderRace) {
    struct Case {
        uint32_t size;
        int chunk;
        // A whole number of chunks: two of 4 in the first case, three of 7 in the second.
        int perRound;
    };
    // A buffer that a chunk fills (full and empty in turns) and one with room for several.
    for (const Case c : {Case{4, 4, 8}, Case{64, 7, 21}}) {
        SCOPED_TRACE(c.size);
        CBuffer buffer;
        ASSERT_TRUE(buffer.SetSize(c.size));
        constexpr int kRounds = 3000;
        // Writer and reader meet here twice a round: first when both have finished moving bytes,
        // then when the events have been checked. Between the two meetings neither touches the
        // contents.
        std::barrier roundEnd(2);
        std::thread writer([&] {
            std::vector<uint8_t> chunk(static_cast<size_t>(c.chunk));
            int total = 0;
            for (int round = 0; round < kRounds; ++round) {
                for (int sent = 0; sent < c.perRound;) {
                    const int n = std::min(c.chunk, c.perRound - sent);
                    // Each byte is its position in the whole stream modulo 256, which the reader
                    // works out again from its own count.
                    for (int i = 0; i < n; ++i) chunk[size_t(i)] = uint8_t(total + i);
                    // May take part of the chunk, or 0 when the buffer is full; the loop then
                    // tries again from the first byte not taken, as only `written` moves the
                    // counts.
                    const int written = buffer.Write(chunk.data(), n);
                    sent += written;
                    total += written;
                }
                roundEnd.arrive_and_wait();  // the reader takes the rest
                roundEnd.arrive_and_wait();  // the events are checked
            }
        });
        int received = 0;
        bool inOrder = true;
        // Counted here and checked after the join: a fatal assertion inside the loop would leave
        // the test with the thread still joinable, and its destructor would end the process.
        int wrongEvents = 0;
        uint8_t out[64];
        for (int round = 0; round < kRounds; ++round) {
            // The writer stops at the same total, so the buffer is empty when this loop ends:
            // after round 0 of the first case, at 8 bytes.
            while (received < (round + 1) * c.perRound) {
                const int n = buffer.Read(out, int(sizeof out), false);
                for (int i = 0; i < n; ++i) inOrder = inOrder && out[i] == uint8_t(received + i);
                received += n;
            }
            roundEnd.arrive_and_wait();
            // Empty and at rest, the buffer must have its read event clear and its write event
            // set.
            if (buffer.GetReadReadyEvent()->IsSet() || !buffer.GetWriteReadyEvent()->IsSet()) ++wrongEvents;
            roundEnd.arrive_and_wait();
        }
        writer.join();
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(wrongEvents, 0);
        EXPECT_EQ(buffer.GetUsed(), 0u);
    }
}

}  // namespace
