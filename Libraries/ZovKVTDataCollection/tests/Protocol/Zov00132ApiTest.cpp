// The pass-through binding against the scripted stand-in library (its search where no library is
// installed: BindingSearch/).

#include "PassThruStubFixture.h"

#include <Zov/PassThruBinding/Zov00132Api.h>

#include <cstring>
#include <memory>

namespace {

using KVTTest::PassThruStubTest;
using KVTTest::StubFolder;
using ::testing::ElementsAre;

// The first byte marks the whole message: the data counts up from it and the timestamp is 1000
// plus it. Message(5, 0, 0x10) holds 0x10 to 0x14 and the timestamp 1016. The size must not exceed
// the Data array, as the loop does not check it.
PASSTHRU_MSG Message(uint32_t dataSize, uint32_t extraDataIndex, uint8_t firstByte) {
    PASSTHRU_MSG msg{};
    msg.ProtocolID = 6;
    msg.Timestamp = 1000u + firstByte;
    msg.DataSize = dataSize;
    msg.ExtraDataIndex = extraDataIndex;
    for (uint32_t i = 0; i < dataSize; ++i) msg.Data[i] = uint8_t(firstByte + i);
    return msg;
}

TEST_F(PassThruStubTest, ConnectLoadsTheLibraryAndOpensOneChannel) {
    CZov00132Api api(StubFolder());
    // Constructing the object opens nothing. Channel id 0 stands for no channel, and the stub
    // numbers its channels from 1.
    EXPECT_EQ(api.fn_GetChannelId(), 0u);
    EXPECT_EQ(api.Connect(ZOV_PASSTHRU_PROTOCOL_RAW_CAN, ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL), 0u);
    EXPECT_EQ(api.fn_GetChannelId(), 1u);
    const auto connects = CallsOf("PassThruConnect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].arg1, ZOV_PASSTHRU_PROTOCOL_RAW_CAN);
    EXPECT_EQ(connects[0].arg2, ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL);
    EXPECT_THAT(stub->OpenChannels(), ElementsAre(1u));
}

TEST_F(PassThruStubTest, ConnectFailureComesBackUnchangedAndOpensNothing) {
    CZov00132Api api(StubFolder());
    stub->QueueResult("PassThruConnect", 0x5000A);
    EXPECT_EQ(api.Connect(6, ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL), 0x5000Au);
    EXPECT_EQ(api.fn_GetChannelId(), 0u);
    // With no channel open, Disconnect answers 0 and does not reach the library, which the single
    // recorded call below confirms.
    EXPECT_EQ(api.Disconnect(), 0u);
    EXPECT_THAT(CallNames(), ElementsAre("PassThruConnect"));
}

// A second Connect must not leave the first channel open in the library for good.
TEST_F(PassThruStubTest, SecondConnectClosesTheChannelItReplaces) {
    CZov00132Api api(StubFolder());
    ASSERT_EQ(api.Connect(6, ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL), 0u);
    ASSERT_EQ(api.Connect(6, ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL), 0u);
    EXPECT_EQ(api.fn_GetChannelId(), 2u);
    EXPECT_THAT(stub->OpenChannels(), ElementsAre(2u));
    // The old channel is closed before the new one is opened, so two are not open at the same
    // time.
    EXPECT_THAT(CallNames(), ElementsAre("PassThruConnect", "PassThruDisconnect", "PassThruConnect"));
    EXPECT_EQ(CallsOf("PassThruDisconnect")[0].channelId, 1u);
}

TEST_F(PassThruStubTest, SecondDisconnectCallsNothing) {
    CZov00132Api api(StubFolder());
    ASSERT_EQ(api.Connect(6, 0x200), 0u);
    // The library is made to fail the first Disconnect. If the id were kept after that, the second
    // Disconnect would call the library again with a channel already given up.
    stub->QueueResult("PassThruDisconnect", 0x2);
    EXPECT_EQ(api.Disconnect(), 0x2u) << "the library's result comes back";
    EXPECT_EQ(api.fn_GetChannelId(), 0u) << "the channel is forgotten even so";
    EXPECT_EQ(api.Disconnect(), 0u);
    EXPECT_EQ(CallsOf("PassThruDisconnect").size(), 1u);
}

TEST_F(PassThruStubTest, DestroyingDisconnectsTheOpenChannel) {
    // Held by pointer so that the destructor runs in the middle of the test and its effect on the
    // stub can still be checked.
    auto api = std::make_unique<CZov00132Api>(StubFolder());
    ASSERT_EQ(api->Connect(6, 0x200), 0u);
    api.reset();
    EXPECT_TRUE(stub->OpenChannels().empty());
    EXPECT_EQ(CallNames().back(), "PassThruDisconnect");
}

TEST_F(PassThruStubTest, WrappersPassTheChannelAndTheLibraryResults) {
    CZov00132Api api(StubFolder());
    ASSERT_EQ(api.Connect(6, 0x200), 0u);
    ASSERT_EQ(api.Connect(6, 0x200), 0u);  // channel 2: the id is not a constant 1

    PASSTHRU_MSG out = Message(5, 0, 0x10);
    uint32_t count = 1;
    EXPECT_EQ(api.WriteMsgs(&out, &count, 250), 0u);
    EXPECT_EQ(api.WriteMsgsLarge(&out, &count, 250), 0u);
    stub->QueueResult("PassThruIoctl", 0x30007);
    // Two little-endian 32-bit numbers, 1 and 0x0007A120, which is 500000.
    uint8_t input[8] = {1, 0, 0, 0, 0x20, 0xA1, 0x07, 0};
    EXPECT_EQ(api.Ioctl(ZOV_PASSTHRU_IOCTL_SET_NET_BAUDRATE, input, nullptr), 0x30007u);

    const auto calls = stub->Calls();
    // The two Connects account for three calls, connect, disconnect and connect, so the wrapper
    // calls under test are at the indexes 3 to 5.
    ASSERT_EQ(calls.size(), 6u);
    for (size_t i = 3; i < calls.size(); ++i) EXPECT_EQ(calls[i].channelId, 2u) << calls[i].function;
    EXPECT_EQ(calls[3].function, "PassThruWriteMsgs");
    EXPECT_EQ(calls[3].arg2, 250u);
    ASSERT_EQ(calls[3].messages.size(), 1u);
    EXPECT_EQ(calls[3].messages[0].DataSize, 5u);
    // The data counts up from 0x10, so the fifth byte is 0x14. This shows that the message arrived
    // up to its last byte.
    EXPECT_EQ(calls[3].messages[0].Data[4], 0x14);
    EXPECT_EQ(calls[4].function, "PassThruWriteMsgsLarge");
    EXPECT_EQ(calls[5].arg1, ZOV_PASSTHRU_IOCTL_SET_NET_BAUDRATE);
    EXPECT_EQ(calls[5].input, std::vector<uint8_t>(input, input + 8));
}

TEST_F(PassThruStubTest, ReadReturnsAnAnswerAndItsContinuationsInOrder) {
    CZov00132Api api(StubFolder());
    ASSERT_EQ(api.Connect(6, 0x200), 0u);
    // A 10-byte answer in two messages: payload, then from the extra data index on the count
    // of answer bytes still to come including this payload.
    PASSTHRU_MSG first = Message(10, 6, 0x50);
    // Message() has filled all ten bytes with counting data, so the four bytes from index 6 on are
    // overwritten with the number 10: six payload bytes here and four in the next message.
    first.Data[6] = 10;
    first.Data[7] = first.Data[8] = first.Data[9] = 0;
    PASSTHRU_MSG second = Message(8, 4, 0x60);
    // The last part carries four payload bytes and the count 4, so nothing follows it.
    second.Data[4] = 4;
    second.Data[5] = second.Data[6] = second.Data[7] = 0;
    stub->QueueReadMessage(first);
    stub->QueueReadMessage(second);

    PASSTHRU_MSG in{};
    // The count goes in and out by pointer: it asks for one message and reports how many were
    // read.
    uint32_t count = 1;
    ASSERT_EQ(api.ReadMsgs(&in, &count, 500), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(in.ExtraDataIndex, 6u);
    EXPECT_EQ(in.Timestamp, 1000u + 0x50);
    EXPECT_EQ(std::memcmp(in.Data, first.Data, first.DataSize), 0);
    ASSERT_EQ(api.ReadMsgs(&in, &count, 500), 0u);
    EXPECT_EQ(in.DataSize, 8u);
    EXPECT_EQ(in.Data[0], 0x60);
    // An empty queue and a timeout are two different results, and the wrapper returns each as it
    // is.
    EXPECT_EQ(api.ReadMsgs(&in, &count, 500), ZOV_PASSTHRU_ERR_BUFFER_EMPTY);
    stub->QueueResult("PassThruReadMsgs", ZOV_PASSTHRU_ERR_TIMEOUT);
    EXPECT_EQ(api.ReadMsgs(&in, &count, 500), ZOV_PASSTHRU_ERR_TIMEOUT);
    EXPECT_EQ(CallsOf("PassThruReadMsgs")[0].arg2, 500u);
}

// Both ways to start a filter return the id through the last argument. That id is the only handle
// for StopMsgFilter, so the two must differ, and stopping the first must leave the second active.
TEST_F(PassThruStubTest, FilterWrappersHandBackTheFilterId) {
    CZov00132Api api(StubFolder());
    ASSERT_EQ(api.Connect(ZOV_PASSTHRU_PROTOCOL_RAW_CAN, 0x200), 0u);
    PASSTHRU_MSG mask{}, pattern{};
    uint32_t first = 0, second = 0;
    EXPECT_EQ(api.StartMsgFilter(ZOV_PASSTHRU_PASS_FILTER, &mask, &pattern, nullptr, &first), 0u);
    EXPECT_EQ(api.StartMsgFilterPreConfig(ZOV_PASSTHRU_PASS_FILTER, &mask, &pattern, nullptr, &second), 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(stub->ActiveFilters().size(), 2u);
    EXPECT_EQ(api.StopMsgFilter(first), 0u);
    EXPECT_EQ(CallsOf("PassThruStopMsgFilter")[0].arg1, first);
    EXPECT_EQ(stub->ActiveFilters().count(second), 1u);
}

// Called before any Connect, the wrappers answer 7 instead of calling through nothing.
TEST(PassThruBindingTest, WrappersWithoutConnectAnswerNotBound) {
    CZov00132Api api(StubFolder());
    PASSTHRU_MSG msg{};
    uint32_t count = 1, id = 0;
    EXPECT_EQ(api.ReadMsgs(&msg, &count, 1), CZov00132Api::CONNECT_NOT_BOUND);
    EXPECT_EQ(api.WriteMsgs(&msg, &count, 1), CZov00132Api::CONNECT_NOT_BOUND);
    EXPECT_EQ(api.WriteMsgsLarge(&msg, &count, 1), CZov00132Api::CONNECT_NOT_BOUND);
    EXPECT_EQ(api.StartMsgFilterPreConfig(1, &msg, &msg, nullptr, &id), CZov00132Api::CONNECT_NOT_BOUND);
    EXPECT_EQ(api.StopMsgFilter(1), CZov00132Api::CONNECT_NOT_BOUND);
    EXPECT_EQ(api.Ioctl(8, nullptr, nullptr), CZov00132Api::CONNECT_NOT_BOUND);
    // Disconnect is the exception: with no channel there is nothing to close, so it reports
    // success instead of the not-bound result.
    EXPECT_EQ(api.Disconnect(), 0u);
}

// Uses a stub library that lacks one entry point. The binding must fail as a whole instead of
// leaving a usable part, since a later call would otherwise go through a null function pointer.
TEST(PassThruBindingTest, MissingEntryPointGivesSevenWithoutAnyCall) {
    Zov::Platform::SharedLibrary library;
    // The test loads the same library that the API will load, so calls made through the API would
    // show up in this control object.
    IZovPassThruStub* noLarge = KVTTest::LoadStubControl(library, KVTTest::StubWithoutWriteLargeFolder());
    ASSERT_NE(noLarge, nullptr) << library.LastError();
    // Clears what was recorded before, as the check at the end needs an empty record.
    noLarge->Reset();
    CZov00132Api api(KVTTest::StubWithoutWriteLargeFolder());
    // LoadApi names the cause, while Connect reports the not-bound result.
    EXPECT_EQ(api.LoadApi(), CZov00132Api::LOAD_MISSING_ENTRY);
    EXPECT_EQ(api.Connect(6, 0x200), CZov00132Api::CONNECT_NOT_BOUND);
    // The second attempt must fail like the first one; a failed load must not be taken for a
    // finished one.
    EXPECT_EQ(api.Connect(6, 0x200), CZov00132Api::CONNECT_NOT_BOUND);
    EXPECT_TRUE(noLarge->Calls().empty());
}

}  // namespace
