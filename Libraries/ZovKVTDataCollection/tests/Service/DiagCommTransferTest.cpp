// Sending request PDUs (one message or chunks) and reading answers (one or several messages,
// the shared time budget), with the results that count as negative answers and the answers
// the library may return wrongly.

#include "Service/DiagCommTestSupport.h"

namespace {

using namespace KVTTest;

// An ISO 15765 channel on net 1 with a response time-out of 2000 ms.
class DiagCommTransferTest : public DiagCommTest {
protected:
    void SetUp() override {
        DiagCommTest::SetUp();
        const FakeDiagComm iso = IsoComparams();
        comm->fn_SetCommunicationParameter(1, &iso);
        ASSERT_EQ(comm->ResponseTimeout(), 2000u);
        Mark();
    }
    // Calls from here on are the ones CallsOf reports.
    void Mark() { m_mark = stub->Calls().size(); }
    std::vector<ZovStubCall> CallsOf(const std::string& function) const { return CallsAfter(m_mark, function); }

private:
    size_t m_mark = 0;
};

struct WriteCase {
    size_t size;
    std::vector<uint32_t> chunkCounts;  // empty: one plain message
};

TEST_F(DiagCommTransferTest, PdusUpToOneMessageGoOutWholeLongerOnesInChunks) {
    for (const WriteCase& c : {WriteCase{1, {}}, WriteCase{4128, {}}, WriteCase{4129, {4129, 5}},
                               WriteCase{8248, {8248, 4124}}, WriteCase{9000, {9000, 4876, 752}}}) {
        SCOPED_TRACE(c.size);
        Mark();
        const KVTByteArray pdu = Counting(c.size);
        ASSERT_EQ(comm->fn_SendPDU(pdu), 0u);
        if (c.chunkCounts.empty()) {
            const auto writes = CallsOf("PassThruWriteMsgs");
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_TRUE(CallsOf("PassThruWriteMsgsLarge").empty());
            EXPECT_EQ(writes[0].arg1, 1u);
            EXPECT_EQ(writes[0].arg2, 2000u);
            const PASSTHRU_MSG& msg = writes[0].messages.at(0);
            EXPECT_EQ(msg.ProtocolID, 6u);
            EXPECT_EQ(msg.DataSize, c.size);
            EXPECT_EQ(msg.ExtraDataIndex, 0u);
            EXPECT_EQ(KVTByteArray(msg.Data, msg.Data + msg.DataSize), pdu);
            continue;
        }
        const auto chunks = CallsOf("PassThruWriteMsgsLarge");
        EXPECT_TRUE(CallsOf("PassThruWriteMsgs").empty());
        ASSERT_EQ(chunks.size(), c.chunkCounts.size());
        KVTByteArray joined;
        for (size_t i = 0; i < chunks.size(); ++i) {
            const PASSTHRU_MSG& msg = chunks[i].messages.at(0);
            EXPECT_EQ(chunks[i].arg1, 1u);
            EXPECT_EQ(chunks[i].arg2, 2000u);
            EXPECT_EQ(msg.ProtocolID, 6u);
            EXPECT_EQ(msg.ExtraDataIndex, 4u);
            EXPECT_EQ(Zov::Platform::LoadLE32(msg.Data), c.chunkCounts[i]);
            EXPECT_EQ(msg.DataSize, std::min<uint32_t>(c.chunkCounts[i], 4124) + 4);
            joined.insert(joined.end(), msg.Data + 4, msg.Data + msg.DataSize);
        }
        EXPECT_EQ(joined, pdu);
    }
}

struct ResultCase {
    uint32_t result;
    std::optional<uint32_t> answer;  // 0 or 1; empty: thrown as a protocol error with the code
};

TEST_F(DiagCommTransferTest, OnlyTheProtocolLibrariesNegativeReportIsANegativeAnswer) {
    const ResultCase cases[] = {
        {0x20001, 1}, {0x30001, 1}, {0x40001, 1}, {0x70001, 1}, {0xA0001, 1}, {0xB0001, 1}, {0xC0001, 1},
        // Number 1 of the pass-through library (not supported), of the CAN driver access
        // library, of the generic layer and of the serial-line libraries is a failure.
        {0x1, std::nullopt}, {0x10001, std::nullopt}, {0x50001, std::nullopt}, {0x200001, std::nullopt},
        {0x300001, std::nullopt}, {0x500001, std::nullopt}, {0x3000A, std::nullopt}, {0x9, std::nullopt},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.result);
        for (size_t size : {size_t(8), size_t(5000)}) {
            stub->QueueResult(size > 4128 ? "PassThruWriteMsgsLarge" : "PassThruWriteMsgs", c.result);
            uint32_t answer = 99;
            const auto error = CatchError([&] { answer = comm->fn_SendPDU(Counting(size)); });
            if (c.answer) {
                EXPECT_FALSE(error);
                EXPECT_EQ(answer, *c.answer);
            } else {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->kind, "protocol");
                EXPECT_EQ(error->code, c.result);
                EXPECT_EQ(error->text, CZovKVTError::fn_CreateErrorString(c.result));
            }
        }
    }
}

TEST_F(DiagCommTransferTest, TheFirstFailingChunkEndsTheTransfer) {
    stub->QueueResult("PassThruWriteMsgsLarge", 0);
    stub->QueueResult("PassThruWriteMsgsLarge", 0x30001);
    EXPECT_EQ(comm->fn_SendPDU(Counting(9000)), 1u);
    EXPECT_EQ(CallsOf("PassThruWriteMsgsLarge").size(), 2u);
}

TEST_F(DiagCommTransferTest, AnAnswerInThreeMessagesIsOnePduWithTheFirstTimeStamp) {
    const std::vector<uint8_t> whole = Counting(9000);
    stub->QueueReadMessage(AnswerMessage({whole.begin(), whole.begin() + 4124}, 9000, 111));
    stub->QueueReadMessage(AnswerMessage({whole.begin() + 4124, whole.begin() + 8248}, 4876, 222));
    stub->QueueReadMessage(AnswerMessage({whole.begin() + 8248, whole.end()}, 752, 333));
    KVTByteArray pdu;
    uint32_t timestamp = 0;
    ASSERT_EQ(comm->fn_GetPDU(pdu, timestamp, 500, true), 0u);
    EXPECT_EQ(pdu, whole);
    EXPECT_EQ(timestamp, 111u);
    // Every read of one answer waits for what was left when the answer began.
    const auto reads = CallsOf("PassThruReadMsgs");
    ASSERT_EQ(reads.size(), 3u);
    for (const ZovStubCall& read : reads) {
        EXPECT_EQ(read.arg1, 1u);
        EXPECT_EQ(read.arg2, 1500u);
    }
}

TEST_F(DiagCommTransferTest, AnswersWithoutTrailingCountAreTheWholeMessage) {
    for (const auto& msg : {AnswerMessage({0x62, 0xF1, 0x90, 0x41}, std::nullopt, 5),
                            // an extra data index with fewer than 4 bytes behind it
                            [] {
                                PASSTHRU_MSG m = AnswerMessage({0x62, 0xF1, 0x90, 0x41, 0xEE, 0xEE}, std::nullopt, 5);
                                m.ExtraDataIndex = 4;
                                return m;
                            }()}) {
        stub->QueueReadMessage(msg);
        KVTByteArray pdu{1, 2, 3, 4, 5, 6, 7, 8, 9};
        uint32_t timestamp = 0;
        ASSERT_EQ(comm->fn_GetPDU(pdu, timestamp, 0, true), 0u);
        EXPECT_EQ(pdu, (KVTByteArray{0x62, 0xF1, 0x90, 0x41}));
        EXPECT_EQ(timestamp, 5u);
    }
}

TEST_F(DiagCommTransferTest, TimeOutsEndLaterAnswersButFailTheFirst) {
    KVTByteArray pdu;
    uint32_t timestamp = 0;
    // Nothing queued: the stand-in answers "buffer empty", a time-out.
    EXPECT_EQ(comm->fn_GetPDU(pdu, timestamp, 0, false), 1u);
    auto error = CatchError([&] { comm->fn_GetPDU(pdu, timestamp, 0, true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "protocol");
    EXPECT_EQ(error->code, 0x10u);

    // The budget is spent: no library call, the pass-through time-out code.
    Mark();
    EXPECT_EQ(comm->fn_GetPDU(pdu, timestamp, 2000, false), 1u);
    error = CatchError([&] { comm->fn_GetPDU(pdu, timestamp, 2500, true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 9u);
    EXPECT_TRUE(CallsOf("PassThruReadMsgs").empty());

    // After the first answer only a receive time-out ends the answers; every other failure is
    // thrown, the transmit, K-line and UART time-outs among them.
    struct ReadFailure {
        uint32_t code;
        bool endsAnswers;
    };
    const ReadFailure failures[] = {
        {0x9, true},       {0x10, true},       {0x10001, true},    {0x30009, true},    {0x50008, true},
        {0xC0009, true},   {0x500003, true},   {0x10002, false},   {0x100005, false},  {0x200003, false},
        {0x300002, false}, {0x3000A, false},   {0x50002, false},   {0x2, false},
    };
    for (const ReadFailure& c : failures) {
        SCOPED_TRACE(c.code);
        stub->QueueResult("PassThruReadMsgs", c.code);
        uint32_t result = 99;
        error = CatchError([&] { result = comm->fn_GetPDU(pdu, timestamp, 0, false); });
        if (c.endsAnswers) {
            EXPECT_FALSE(error);
            EXPECT_EQ(result, 1u);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, "protocol");
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->text, CZovKVTError::fn_CreateErrorString(c.code));
    }
}

// A library that reports success but reads no message has nothing to give: an empty record is
// no answer. It counts as an empty receive buffer, a time-out.
TEST_F(DiagCommTransferTest, ASuccessfulReadWithoutAMessageIsNoAnswer) {
    KVTByteArray pdu{1, 2, 3};
    uint32_t timestamp = 7;
    stub->QueueReadFailure(0);
    auto error = CatchError([&] { comm->fn_GetPDU(pdu, timestamp, 0, true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "protocol");
    EXPECT_EQ(error->code, uint32_t(ZOV_PASSTHRU_ERR_BUFFER_EMPTY));
    stub->QueueReadFailure(0);
    EXPECT_EQ(comm->fn_GetPDU(pdu, timestamp, 0, false), 1u);
    EXPECT_EQ(timestamp, 7u);
}

TEST_F(DiagCommTransferTest, AnAnswerBreakingOffBeforeItsAnnouncedLengthIsAnError) {
    // The rest never comes: the time-out inside an answer is not the end of the answers.
    stub->QueueReadMessage(AnswerMessage(Counting(4124), 9000));
    KVTByteArray pdu;
    uint32_t timestamp = 0;
    auto error = CatchError([&] { comm->fn_GetPDU(pdu, timestamp, 0, false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "protocol");
    EXPECT_EQ(error->code, 0x10u);

    // The last message claims the end while bytes are missing.
    stub->QueueReadMessage(AnswerMessage(Counting(4124), 9000));
    stub->QueueReadMessage(AnswerMessage(Counting(100), 100));
    error = CatchError([&] { comm->fn_GetPDU(pdu, timestamp, 0, false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "system");
    EXPECT_EQ(error->code, 0x90040000u);
    EXPECT_EQ(error->text, u"Invalid data from J2534");
}

TEST_F(DiagCommTransferTest, AnAnswerLongerThanAnnouncedIsInvalid) {
    stub->QueueReadMessage(AnswerMessage(Counting(4124), 5000));
    stub->QueueReadMessage(AnswerMessage(Counting(4124), 4124));
    KVTByteArray pdu;
    uint32_t timestamp = 0;
    const auto error = CatchError([&] { comm->fn_GetPDU(pdu, timestamp, 0, true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "system");
    EXPECT_EQ(error->code, 0x90040000u);
    EXPECT_EQ(error->text, u"Invalid data from J2534");
}

TEST_F(DiagCommTransferTest, AnnouncedLengthsAndSizesBeyondTheLimitsAreRefusedBeforeUse) {
    const struct {
        const char* what;
        PASSTHRU_MSG msg;
    } cases[] = {
        {"announced length above the largest PDU", AnswerMessage(Counting(16), 16u * 1024u * 1024u + 1)},
        {"announced length of 4 GiB - 1", AnswerMessage(Counting(16), 0xFFFFFFFFu)},
        {"data size above the record", [] {
             PASSTHRU_MSG m = AnswerMessage(Counting(16), std::nullopt);
             m.DataSize = 5000;
             return m;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stub->QueueReadMessage(c.msg);
        KVTByteArray pdu{1, 2, 3};
        uint32_t timestamp = 0;
        const auto error = CatchError([&] { comm->fn_GetPDU(pdu, timestamp, 0, true); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, "system");
        EXPECT_EQ(error->code, 0x90040000u);
        EXPECT_EQ(pdu, (KVTByteArray{1, 2, 3}));
    }
    // The largest accepted answer is read.
    const uint32_t largest = 16u * 1024u * 1024u;
    stub->QueueReadMessage(AnswerMessage(Counting(4124), largest));
    KVTByteArray pdu;
    uint32_t timestamp = 0;
    const auto error = CatchError([&] { comm->fn_GetPDU(pdu, timestamp, 0, true); });
    ASSERT_TRUE(error);  // the rest never comes
    EXPECT_EQ(error->code, 0x10u);
}

// Sending and reading need no adapter: they go to the channel of the stored protocol, and the
// library answers for a channel that is closed. Under the internal commands there is nothing
// to send to or read from.
TEST_F(DiagCommTransferTest, SendingAndReadingWithoutAnAdapterGoToTheLibrary) {
    comm->fn_StopCommunication();
    ASSERT_EQ(comm->Adapter(), nullptr);
    Mark();
    KVTByteArray pdu{0x55};
    uint32_t timestamp = 7;
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { comm->fn_SendPDU({0x10, 0x01}); }, [&] { comm->fn_GetPDU(pdu, timestamp, 0, false); }}) {
        const auto error = CatchError(operation);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, "protocol");
        EXPECT_EQ(error->code, uint32_t(ZOV_PASSTHRU_ERR_INVALID_CHANNEL_ID));
    }
    const auto writes = CallsOf("PassThruWriteMsgs");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].channelId, 0u);
    ASSERT_EQ(writes[0].messages.size(), 1u);
    EXPECT_EQ(writes[0].messages[0].ProtocolID, 6u);
    EXPECT_EQ(CallsOf("PassThruReadMsgs").size(), 1u);

    const FakeDiagComm internal(kInternalSpec);
    comm->fn_SetCommunicationParameter(1, &internal);
    comm->fn_StopCommunication();
    ASSERT_EQ(comm->ProtocolId(), 0xFFFFFFFFu);
    const size_t before = stub->Calls().size();
    EXPECT_EQ(comm->fn_SendPDU({0, 0, 0, 0}), 0u);
    EXPECT_EQ(comm->fn_GetPDU(pdu, timestamp, 0, true), 0u);
    EXPECT_EQ(pdu, (KVTByteArray{0x55}));
    EXPECT_EQ(timestamp, 7u);
    EXPECT_EQ(stub->Calls().size(), before);
}

}  // namespace
