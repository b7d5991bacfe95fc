// The response buffer of a service id in both modes.
#include <Zov/KVTDataCollection/Runtime/ZovKVTRBuffer.h>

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

}  // namespace
