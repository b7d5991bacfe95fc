// The response buffer of a service id in both modes, and a channel's buffers: how one
// execution's responses enlarge a buffer and its delivery gives the capacity back.
#include <Zov/KVTDataCollection/Runtime/ZovKVTRBuffer.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseBuffers.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Drain(CZovKVTRBuffer<int>& buffer) {
    std::vector<int> items;
    int item = 0;
    while (!buffer.Pop(item)) items.push_back(item);
    return items;
}

TEST(ResponseBuffer, AFullBufferDropsTheOldestOrRefusesTheNew) {
    struct Case {
        enumBufferMode mode;
        std::vector<int> results;
        std::vector<int> kept;
    };
    const Case cases[] = {
        {eBufferOverwrite, {0, 0, 0, 0}, {3, 4}},
        {eBufferKeep, {0, 0, 2, 2}, {1, 2}},
    };
    for (const Case& c : cases) {
        CZovKVTRBuffer<int> buffer(2, c.mode);
        std::vector<int> results;
        for (int i = 1; i <= 4; ++i) results.push_back(buffer.Push(i));
        EXPECT_EQ(results, c.results) << c.mode;
        EXPECT_EQ(buffer.GetCount(), 2u) << c.mode;
        EXPECT_EQ(Drain(buffer), c.kept) << c.mode;
    }
}

TEST(ResponseBuffer, ASmallerCapacityDropsTheOldestAndResetEmpties) {
    CZovKVTRBuffer<int> buffer(5, eBufferKeep);
    for (int i = 1; i <= 5; ++i) buffer.Push(i);
    buffer.SetCapacity(2);
    EXPECT_EQ(buffer.GetCapacity(), 2u);
    EXPECT_EQ(Drain(buffer), (std::vector<int>{4, 5}));
    buffer.Push(7);
    EXPECT_EQ(buffer.Reset(0, eBufferOverwrite), 0);
    EXPECT_EQ(buffer.GetCount(), 0u);
    EXPECT_EQ(buffer.GetMode(), eBufferOverwrite);
    // Capacity 0 keeps nothing in either mode.
    EXPECT_EQ(buffer.Push(8), CZovKVTRBuffer<int>::kRefused);
    int item = 0;
    EXPECT_TRUE(buffer.Pop(item));
}

// The responses of one execution, their ids from `first` on.
std::vector<StdResponseMessage> Execution(int64_t first, int count) {
    std::vector<StdResponseMessage> messages(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) messages[size_t(i)].responseId = first + i;
    return messages;
}

struct Delivered {
    std::vector<int64_t> ids;
    std::vector<bool> last;
    bool endLast = false;
};

Delivered Deliver(CZovKVTResponseBuffers& buffers, int64_t serviceId, bool isEx = false, int64_t count = 1) {
    Delivered delivered;
    delivered.endLast = buffers.Deliver(serviceId, isEx, count, [&](const StdResponseMessage& message) {
        delivered.ids.push_back(message.responseId);
        delivered.last.push_back(message.isLast);
    });
    return delivered;
}

constexpr uint32_t kNoLimit = 100000;

TEST(ResponseBuffers, OneExecutionsResponsesEnlargeTheBufferUntilTheyAreDelivered) {
    CZovKVTResponseBuffers buffers;
    buffers.Create(7, 1, eBufferKeep);
    auto four = Execution(1, 4);
    buffers.Store(7, four, kNoLimit);
    EXPECT_EQ(buffers.GetCapacity(7), 4u);
    EXPECT_EQ(buffers.GetCount(7), 4u);
    const Delivered delivered = Deliver(buffers, 7);
    EXPECT_EQ(delivered.ids, (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(delivered.last, (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(delivered.endLast);
    EXPECT_EQ(buffers.GetCapacity(7), 1u);
    // Nothing buffered: no response, and the end says last.
    EXPECT_TRUE(Deliver(buffers, 7).ids.empty());
    EXPECT_TRUE(Deliver(buffers, 8).endLast);
}

// Two executions enlarge the buffer before a delivery: the capacity the second found is the one
// given back at the first end of an execution, and the buffer keeps as many as that allows.
TEST(ResponseBuffers, TheLatestCapacityIsGivenBack) {
    CZovKVTResponseBuffers buffers;
    buffers.Create(7, 2, eBufferKeep);
    auto three = Execution(1, 3);
    buffers.Store(7, three, kNoLimit);
    EXPECT_EQ(buffers.GetCapacity(7), 3u);
    auto five = Execution(11, 5);
    buffers.Store(7, five, kNoLimit);
    EXPECT_EQ(buffers.GetCapacity(7), 8u);
    const Delivered delivered = Deliver(buffers, 7);
    // After the third (the first execution's end) the capacity is 3 again: of the five that wait,
    // the two oldest go.
    EXPECT_EQ(delivered.ids, (std::vector<int64_t>{1, 2, 3, 13, 14, 15}));
    EXPECT_EQ(buffers.GetCapacity(7), 3u);
}

// A capacity owed to an earlier request of the service would shrink the new request's buffer at
// the end of its first execution, dropping the responses of later ones.
TEST(ResponseBuffers, ANewRequestForgetsTheCapacityOwedToAnEarlierOne) {
    CZovKVTResponseBuffers buffers;
    buffers.Create(7, 1, eBufferKeep);
    auto four = Execution(1, 4);
    buffers.Store(7, four, kNoLimit);
    buffers.Create(7, 10, eBufferKeep);
    auto three = Execution(11, 3);
    buffers.Store(7, three, kNoLimit);
    auto two = Execution(21, 2);
    buffers.Store(7, two, kNoLimit);
    EXPECT_EQ(Deliver(buffers, 7).ids, (std::vector<int64_t>{11, 12, 13, 21, 22}));
    EXPECT_EQ(buffers.GetCapacity(7), 10u);
}

TEST(ResponseBuffers, AFetchWithACountStopsThereAndKeepsTheRest) {
    CZovKVTResponseBuffers buffers;
    buffers.Create(7, 5, eBufferKeep);
    auto five = Execution(11, 5);
    buffers.Store(7, five, kNoLimit);
    // A 109 fetch of three: three go out, two stay. A 101 fetch takes no count.
    const Delivered three = Deliver(buffers, 7, true, 3);
    EXPECT_EQ(three.ids, (std::vector<int64_t>{11, 12, 13}));
    EXPECT_FALSE(three.endLast);
    EXPECT_EQ(buffers.GetCount(7), 2u);
    EXPECT_EQ(Deliver(buffers, 7, false, 1).ids, (std::vector<int64_t>{14, 15}));
}

TEST(ResponseBuffers, AnOverwritingBufferGrowsToTheExecutionAndNoBufferPassesTheLimit) {
    CZovKVTResponseBuffers buffers;
    buffers.Create(7, 1, eBufferOverwrite);
    auto first = Execution(1, 2);
    buffers.Store(7, first, kNoLimit);
    auto second = Execution(11, 2);
    buffers.Store(7, second, kNoLimit);
    EXPECT_EQ(buffers.GetCapacity(7), 2u);
    EXPECT_EQ(Deliver(buffers, 7).ids, (std::vector<int64_t>{11, 12}));
    buffers.Create(8, 1, eBufferKeep);
    auto many = Execution(1, 6);
    buffers.Store(8, many, 4);
    EXPECT_EQ(buffers.GetCapacity(8), 4u);
    EXPECT_EQ(Deliver(buffers, 8).ids, (std::vector<int64_t>{1, 2, 3, 4}));
    // No buffer for the service: nothing is kept.
    auto lost = Execution(1, 2);
    buffers.Store(9, lost, kNoLimit);
    EXPECT_EQ(buffers.GetCount(9), 0u);
}

}  // namespace
