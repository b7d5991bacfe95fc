// The UDS client against a scripted ECU: exact request bytes, answer checks, timing, pending
// answers, suppressed answers and retries.

#include "Iso14229.h"
#include "ScriptedEcu.h"

#include <future>

namespace Zov::UdsDownload::Test {
namespace {

using V = std::vector<uint8_t>;

// Runs the client against a scripted ECU. Each client call blocks until it has its answer, so a
// test starts it through Async, plays the ECU on its own thread with Request, Answer or Serve, and
// then takes the result with get(). Calls that are expected to end without an answer are made
// directly, and the requests they sent are looked at afterwards.
class ClientTest : public ChannelTest {
  protected:
    void SetUp() override {
        ChannelTest::SetUp();
        // The order matters: the scripted ECU is built on *peer_ and the client on *channel_, so
        // the peer and the open channel have to exist first.
        peer_ = std::make_unique<ScriptedPeer>(kEcuAddress, kEcuName);
        ecu_ = std::make_unique<ScriptedEcu>(*peer_, kOwnAddress);
        OpenChannel();
        client_ = std::make_unique<CISO14229>(*channel_);
    }
    void TearDown() override {
        // Taken down in reverse: the client goes before the base class tears down, and the ECU
        // before the peer it was built on.
        client_.reset();
        ChannelTest::TearDown();
        ecu_.reset();
        peer_.reset();
    }
    template <class F>
    auto Async(F f) {
        // std::launch::async forces a thread of its own. With the default policy the call could be
        // put off until get(), and the ECU script would wait for a request nobody sends. The
        // future's destructor also waits for the call, so locals captured by reference must be
        // declared before the future, which keeps them alive even when an ASSERT leaves the test
        // early.
        return std::async(std::launch::async, f);
    }

    std::unique_ptr<ScriptedPeer> peer_;
    std::unique_ptr<ScriptedEcu> ecu_;
    std::unique_ptr<CISO14229> client_;
};

TEST_F(ClientTest, SessionControlSetsTheTimingFromTheAnswer) {
    uint16_t p2 = 0, p2Star = 0;
    // Both times start at 1 so that the values checked at the end can only come from the answer;
    // the override keeps the wait for that answer from depending on them.
    client_->SetP2(1);
    client_->SetP2Star(1);
    client_->SetResponseTimeoutOverride(2000);
    auto r = Async([&] { return client_->DiagnosticSessionControl(0x03, &p2, &p2Star, true); });
    ecu_->Serve({0x10, 0x03}, {0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
    EXPECT_EQ(r.get(), kUdsOk);
    // The output parameters carry the raw fields of the answer, 0x0032 and 0x01F4, without scaling
    // or margin.
    EXPECT_EQ(p2, 0x32);
    EXPECT_EQ(p2Star, 0x1F4);
    // The client's own times are a tenth longer than announced: 0x32 is 50 ms and becomes 55, and
    // 0x1F4 is 500 steps of 10 ms, 5000 ms, and becomes 5500.
    EXPECT_EQ(client_->P2(), 55u);
    EXPECT_EQ(client_->P2Star(), 5500u);
}

TEST_F(ClientTest, FunctionalSessionControlTakesTheBlockLengthCorrectionFromTheAnswer) {
    // Switched off first, so the true expected at the end has to come from handling the answer.
    client_->SetBlockLengthCorrection(false);
    client_->SetFunctionalTimeout(2000);
    auto r = Async([&] { return client_->DiagnosticSessionControl(0x03, nullptr, nullptr, false); });
    // The request goes out functionally addressed, so it has to be awaited with that address type;
    // the default used elsewhere is for physical requests.
    auto request = ecu_->Request(2000ms, kTypeFunctional);
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, (V{0x10, 0x03}));
    ecu_->Answer({0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
    EXPECT_EQ(r.get(), kUdsOk);
    EXPECT_TRUE(client_->BlockLengthCorrection()) << "the answer came physically addressed";
}

TEST_F(ClientTest, SuppressedSessionChangeSucceedsWithoutAnswer) {
    // No answer will come, so the call lasts as long as this timeout; a short one keeps the test
    // quick.
    client_->SetFunctionalTimeout(30);
    // 0x83 is session 0x03 with bit 0x80 set, which asks the ECU to suppress its positive answer.
    // Silence therefore counts as success here, whereas an unanswered physical request ends in
    // kUdsTransport.
    EXPECT_EQ(client_->DiagnosticSessionControl(0x83, nullptr, nullptr, false), kUdsOk);
    auto request = ecu_->Request(2000ms, kTypeFunctional);
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, (V{0x10, 0x83}));
    EXPECT_EQ(client_->P2(), 55u) << "timing unchanged";
}

TEST_F(ClientTest, AnswerOfTheWrongFormIsAFormError) {
    client_->SetResponseTimeoutOverride(2000);
    const struct {
        // A complete answer has six bytes: service, session and two values of two bytes. The first
        // case stops after P2 with four bytes, the second has a seventh byte.
        V answer;
    } cases[] = {{{0x50, 0x03, 0x00, 0x32}}, {{0x50, 0x03, 0x00, 0x32, 0x01, 0xF4, 0x00}}};
    for (const auto& c : cases) {
        auto r = Async([&] { return client_->DiagnosticSessionControl(0x02, nullptr, nullptr, true); });
        ecu_->Serve({0x10, 0x02}, c.answer);
        EXPECT_EQ(r.get(), kUdsFormat);
    }
    // A negative answer with code 0 is no success.
    const uint8_t data[1] = {0x01};
    auto refused = Async([&] { return client_->WriteDataByIdentifier(0xF15A, data, 1); });
    ecu_->Serve({0x2E, 0xF1, 0x5A, 0x01}, {0x7F, 0x2E, 0x00});
    EXPECT_EQ(refused.get(), kUdsFormat);
}

TEST_F(ClientTest, NegativeAnswerGivesItsCodeAndOtherAnswersAreSkipped) {
    client_->SetResponseTimeoutOverride(2000);
    uint8_t buffer[8];
    // The length works both ways: it goes in as the room in the buffer and comes back as the
    // number of data bytes.
    uint32_t length = sizeof buffer;
    auto r = Async([&] { return client_->ReadDataByIdentifier(0xF190, buffer, &length); });
    auto request = ecu_->Request();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, (V{0x22, 0xF1, 0x90}));
    // In a negative answer the second byte names the refused service and the third is the code.
    // Here 0x22 is only the code, so a client that looked for its service in the wrong place would
    // take this answer as its own.
    ecu_->Answer({0x7F, 0x10, 0x22});  // another service's answer
    // A positive answer carries the service plus 0x40, so a read by 0x22 waits for 0x62 and has to
    // pass over this 0x50.
    ecu_->Answer({0x50, 0x01});
    ecu_->Answer({0x7F, 0x22, 0x31});
    // The code of a negative answer is itself the return value, which is why callers compare with
    // kUdsOk and not only with the client's own errors.
    EXPECT_EQ(r.get(), 0x31);
}

TEST_F(ClientTest, ResponsePendingExtendsTheWaitToP2Star) {
    // P2 is short: the answers after "pending" come later than P2 but within P2*.
    client_->SetP2(150);
    client_->SetP2Star(3000);
    uint8_t reply[8];
    uint32_t replyLength = sizeof reply;
    auto r = Async([&] { return client_->RoutineControl(0x01, 0xFF01, nullptr, 0, reply, &replyLength); });
    auto request = ecu_->Request();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, (V{0x31, 0x01, 0xFF, 0x01}));
    ecu_->Answer({0x7F, 0x31, 0x78});
    // Both pauses of 300 ms are longer than the P2 of 150 and well inside the P2* of 3000, so the
    // call survives only if 0x78 switches the wait to P2*.
    std::this_thread::sleep_for(300ms);
    ecu_->Answer({0x7F, 0x31, 0x78});
    std::this_thread::sleep_for(300ms);
    ecu_->Answer({0x71, 0x01, 0xFF, 0x00, 0x00});
    EXPECT_EQ(r.get(), kUdsOk);
    // Four of the five answer bytes are header (service, sub-function and two bytes of routine
    // identifier), which leaves one byte of status record.
    EXPECT_EQ(replyLength, 1u);
    EXPECT_EQ(reply[0], 0x00);
    EXPECT_FALSE(ecu_->Request(100ms)) << "sent once";
}

TEST_F(ClientTest, EndlessResponsePendingIsCapped) {
    // Three pending answers are allowed. The limit of a minute is far longer than the test runs,
    // so it is the count that ends the exchange.
    client_->SetLimits({3, std::chrono::minutes(1)});
    client_->SetResponseTimeoutOverride(2000);
    auto r = Async([&] { return client_->RequestTransferExit(); });
    auto request = ecu_->Request();
    ASSERT_TRUE(request);
    // The fourth 0x78 is the one over the limit of three. The client reports this as a missing
    // answer, the same error as for an ECU that stays silent.
    for (int i = 0; i < 4; ++i) ecu_->Answer({0x7F, 0x37, 0x78});
    EXPECT_EQ(r.get(), kUdsTransport);
    EXPECT_EQ(client_->LastTransportError(), kTpNoAnswer);
    EXPECT_EQ(ecu_->CountRequests(200ms), 0) << "a request the ECU took is not sent again";
}

TEST_F(ClientTest, UnansweredPhysicalRequestIsSentFourTimes) {
    client_->SetResponseTimeoutOverride(40);
    // Called directly because no answer has to be played. The first sending and three repeats each
    // wait 40 ms, and the ECU side counts the requests afterwards.
    EXPECT_EQ(client_->RequestTransferExit(), kUdsTransport);
    EXPECT_EQ(client_->LastTransportError(), kTpNoAnswer);
    EXPECT_EQ(ecu_->CountRequests(200ms), 4);
}

// Blocks and the erase routine are retried like every physical request: an ECU takes a block
// whose counter it has just written without writing it again, and the erase runs before any block.
TEST_F(ClientTest, TransferDataAndEraseAreSentAgainAfterALostAnswer) {
    client_->SetResponseTimeoutOverride(40);
    const uint8_t block[3] = {1, 2, 3};
    EXPECT_EQ(client_->TransferDataToEcu(0x01, block, 3), kUdsTransport);
    // Counting also uses up the requests: the counts that follow expect four again, not eight or
    // twelve.
    EXPECT_EQ(ecu_->CountRequests(200ms), 4);
    uint8_t read[8];
    uint32_t readLength = sizeof read;
    EXPECT_EQ(client_->TransferDataFromEcu(0x02, read, &readLength), kUdsTransport);
    EXPECT_EQ(ecu_->CountRequests(200ms), 4);
    uint8_t option[2] = {0x01, 0x05};
    uint32_t replyLength = 2;
    EXPECT_EQ(client_->RoutineControlStart(kRoutineEraseMemory, option, 2, &replyLength), kUdsTransport);
    EXPECT_EQ(ecu_->CountRequests(200ms), 4);

    // The first answer lost: the same block with the same counter goes again, and its answer ends it.
    client_->SetResponseTimeoutOverride(300);
    // The longer timeout of 300 leaves this thread time to take the first request, wait for the
    // repeat and answer it before another repeat falls due.
    auto r = Async([&] { return client_->TransferDataToEcu(0x07, block, 3); });
    auto first = ecu_->Request();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (V{0x36, 0x07, 1, 2, 3}));
    auto again = ecu_->Request();
    ASSERT_TRUE(again);
    // The counter must stay 0x07 in the repeat; a new number would announce the next block instead
    // of the same one.
    EXPECT_EQ(*again, *first);
    ecu_->Answer({0x76, 0x07});
    EXPECT_EQ(r.get(), kUdsOk);
}

TEST_F(ClientTest, FunctionalRequestLongerThanSevenBytesIsNotSent) {
    UdsMessage record;
    // Eight bytes is the first length that no longer fits a classic CAN single frame, which holds
    // seven. A longer message needs flow control from one receiver, which a functional request to
    // many cannot have.
    record.Assign(V{0x31, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}.data(), 8);
    EXPECT_EQ(client_->Exchange(record, false, false), kUdsTransport);
    EXPECT_EQ(client_->LastTransportError(), kTpFunctionalTooLong);
    EXPECT_FALSE(ecu_->Request(100ms, kTypeFunctional));
}

TEST_F(ClientTest, SecurityAccessSeedAndKey) {
    client_->SetResponseTimeoutOverride(2000);
    // The same array serves both directions: an odd sub-function such as 0x11 asks for the seed
    // and fills it, and the even one after it, 0x12, sends its four bytes as the key.
    uint8_t value[4] = {};
    auto seed = Async([&] { return client_->SecurityAccess(0x11, value); });
    ecu_->Serve({0x27, 0x11}, {0x67, 0x11, 0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(seed.get(), kUdsOk);
    EXPECT_EQ(V(value, value + 4), (V{0xDE, 0xAD, 0xBE, 0xEF}));

    uint8_t key[4] = {1, 2, 3, 4};
    auto sent = Async([&] { return client_->SecurityAccess(0x12, key); });
    ecu_->Serve({0x27, 0x12, 1, 2, 3, 4}, {0x67, 0x12});
    EXPECT_EQ(sent.get(), kUdsOk);

    // One seed byte instead of four is a form error, as is any byte after the sub-function in the
    // answer to a key below. Both lengths are exact, not minimums.
    auto shortSeed = Async([&] { return client_->SecurityAccess(0x11, value); });
    ecu_->Serve({0x27, 0x11}, {0x67, 0x11, 0xDE});
    EXPECT_EQ(shortSeed.get(), kUdsFormat);
    auto longKey = Async([&] { return client_->SecurityAccess(0x12, key); });
    ecu_->Serve({0x27, 0x12, 1, 2, 3, 4}, {0x67, 0x12, 0x00});
    EXPECT_EQ(longKey.get(), kUdsFormat);
}

TEST_F(ClientTest, ReadDataByIdentifierChecksTheBuffer) {
    client_->SetResponseTimeoutOverride(2000);
    uint32_t length = 0;
    // A null buffer with length 0 is accepted as long as the answer holds no data after the
    // identifier.
    auto none = Async([&] { return client_->ReadDataByIdentifier(0xF190, nullptr, &length); });
    ecu_->Serve({0x22, 0xF1, 0x90}, {0x62, 0xF1, 0x90});
    EXPECT_EQ(none.get(), kUdsOk);
    EXPECT_EQ(length, 0u);

    uint8_t buffer[10];
    length = sizeof buffer;
    auto tooMuch = Async([&] { return client_->ReadDataByIdentifier(0xF190, buffer, &length); });
    V answer{0x62, 0xF1, 0x90};
    // The answer grows from 3 to 15 bytes, so 12 data bytes meet a buffer of 10. The call has to
    // refuse it rather than cut it short.
    answer.resize(15, 0x41);
    ecu_->Serve({0x22, 0xF1, 0x90}, answer);
    EXPECT_EQ(tooMuch.get(), kUdsFormat);

    // Set again because the length is also an output, and the refused call before may have changed
    // it.
    length = sizeof buffer;
    auto fits = Async([&] { return client_->ReadDataByIdentifier(0xF18C, buffer, &length); });
    ecu_->Serve({0x22, 0xF1, 0x8C}, {0x62, 0xF1, 0x8C, 7, 8, 9});
    EXPECT_EQ(fits.get(), kUdsOk);
    EXPECT_EQ(V(buffer, buffer + length), (V{7, 8, 9}));
}

TEST_F(ClientTest, WriteDataByIdentifierIsCappedToOneMessage) {
    client_->SetResponseTimeoutOverride(2000);
    // 4092 data bytes and the 3 of service and identifier make 4095, the largest length the 12-bit
    // field of a classic ISO 15765-2 first frame can state.
    V data(4092, 0x5A);
    auto r = Async([&] { return client_->WriteDataByIdentifier(0xF15A, data.data(), uint32_t(data.size())); });
    auto request = ecu_->Request();
    ASSERT_TRUE(request);
    V expected{0x2E, 0xF1, 0x5A};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(*request, expected);
    ecu_->Answer({0x6E, 0xF1, 0x5A});
    EXPECT_EQ(r.get(), kUdsOk);

    // One byte more fills the message record, which the transport cannot carry: error 6; beyond
    // the record nothing is built.
    V oneMore(4093, 0x5A);
    EXPECT_EQ(client_->WriteDataByIdentifier(0xF15A, oneMore.data(), uint32_t(oneMore.size())), kUdsTransport);
    EXPECT_EQ(client_->LastTransportError(), kTpFailure);
    // 4094 and 3 make 4097, one more than the record of 4096 holds. This is refused as kUdsFormat
    // before the transport is involved, while 4093 still reaches it and fails there.
    V tooLong(4094, 0x5A);
    EXPECT_EQ(client_->WriteDataByIdentifier(0xF15A, tooLong.data(), uint32_t(tooLong.size())), kUdsFormat);
    EXPECT_FALSE(ecu_->Request(100ms));
}

TEST_F(ClientTest, RoutineControlReturnsTheStatusRecord) {
    client_->SetResponseTimeoutOverride(2000);
    const uint8_t data[2] = {0xAB, 0xCD};
    uint8_t reply[4];
    uint32_t replyLength = sizeof reply;
    auto r = Async([&] { return client_->RoutineControl(0x03, 0x0203, data, 2, reply, &replyLength); });
    ecu_->Serve({0x31, 0x03, 0x02, 0x03, 0xAB, 0xCD}, {0x71, 0x03, 0x02, 0x03, 0x10, 0x20});
    EXPECT_EQ(r.get(), kUdsOk);
    EXPECT_EQ(V(reply, reply + replyLength), (V{0x10, 0x20}));

    // Room for one byte against a status record of two: the call fails instead of returning the
    // first byte alone.
    replyLength = 1;
    auto small = Async([&] { return client_->RoutineControl(0x01, 0x0203, data, 2, reply, &replyLength); });
    ecu_->Serve({0x31, 0x01, 0x02, 0x03, 0xAB, 0xCD}, {0x71, 0x01, 0x02, 0x03, 0x10, 0x20});
    EXPECT_EQ(small.get(), kUdsFormat);
}

TEST_F(ClientTest, RequestDownloadAnnouncesAddressAndSizeAndReadsTheBlockLength) {
    client_->SetResponseTimeoutOverride(2000);
    uint32_t maxBlock = 0;
    // After the service come the data format 0x00 and 0x44, which announces four bytes of size and
    // four of address. The address 0x00080000 follows, then the size 0x00012345, both with the
    // high byte first.
    const V request{0x34, 0x00, 0x44, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45};
    auto r = Async([&] { return client_->RequestDownload(0x00080000, 0x00012345, &maxBlock); });
    ecu_->Serve(request, {0x74, 0x40, 0x00, 0x00, 0x08, 0x02});
    EXPECT_EQ(r.get(), kUdsOk);
    // The ECU announces 0x802 bytes for a whole TransferData request. The correction, which is on
    // in a new client, takes off the two bytes of service and counter, leaving 0x800 for data.
    EXPECT_EQ(maxBlock, 0x800u);

    client_->SetBlockLengthCorrection(false);
    auto exact = Async([&] { return client_->RequestDownload(0x00080000, 0x00012345, &maxBlock); });
    ecu_->Serve(request, {0x74, 0x40, 0x00, 0x00, 0x08, 0x02});
    EXPECT_EQ(exact.get(), kUdsOk);
    EXPECT_EQ(maxBlock, 0x802u);

}

// maxNumberOfBlockLength comes in four bytes (length format identifier 0x40) and nothing else.
TEST_F(ClientTest, RequestDownloadTakesOnlyAFourByteBlockLength) {
    client_->SetResponseTimeoutOverride(2000);
    client_->SetBlockLengthCorrection(false);
    const V request{0x34, 0x00, 0x44, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45};
    struct Case {
        V answer;
        int result;
        uint32_t maxBlock;
    };
    const Case cases[] = {
        {{0x74, 0x40, 0x00, 0x00, 0x08, 0x02}, kUdsOk, 0x802},
        {{0x74, 0x20, 0x0F, 0xFA}, kUdsFormat, 0},                  // two length bytes
        {{0x74, 0x10, 0x82}, kUdsFormat, 0},                        // one
        {{0x74, 0x80, 0, 0, 0, 0, 0, 0, 0x10, 0x02}, kUdsFormat, 0},  // eight
        {{0x74, 0x41, 0x00, 0x00, 0x08, 0x02}, kUdsFormat, 0},      // reserved nibble set
        {{0x74, 0x40, 0x00, 0x00, 0x08}, kUdsFormat, 0},            // one length byte short
        {{0x74}, kUdsFormat, 0},
    };
    for (const Case& c : cases) {
        // Starts at 0 for each case, so the 0 expected in the refused ones shows that a bad answer
        // leaves the output untouched.
        uint32_t maxBlock = 0;
        auto r = Async([&] { return client_->RequestDownload(0x00080000, 0x00012345, &maxBlock); });
        ecu_->Serve(request, c.answer);
        EXPECT_EQ(r.get(), c.result) << int(c.answer.size()) << " answer bytes";
        EXPECT_EQ(maxBlock, c.maxBlock);
    }
    // With the correction a length below 2 wraps round (the download refuses it as too long).
    client_->SetBlockLengthCorrection(true);
    uint32_t maxBlock = 0;
    auto corrected = Async([&] { return client_->RequestDownload(0x00080000, 0x00012345, &maxBlock); });
    ecu_->Serve(request, {0x74, 0x40, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(corrected.get(), kUdsOk);
    // 1 less 2 in 32 unsigned bits is 0xFFFFFFFF. The call still returns kUdsOk, so a caller has
    // to check the length before sizing blocks by it.
    EXPECT_EQ(maxBlock, 0xFFFFFFFFu);
}

TEST_F(ClientTest, TransferDataBothWaysAndTransferExit) {
    client_->SetResponseTimeoutOverride(2000);
    const uint8_t block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // 0xFF is the highest block counter, and it must go out and be matched in the answer as an
    // ordinary value.
    auto out = Async([&] { return client_->TransferDataToEcu(0xFF, block, 10); });
    ecu_->Serve({0x36, 0xFF, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0x76, 0xFF});
    EXPECT_EQ(out.get(), kUdsOk);

    uint8_t in[4];
    uint32_t length = sizeof in;
    auto read = Async([&] { return client_->TransferDataFromEcu(0x02, in, &length); });
    ecu_->Serve({0x36, 0x02}, {0x76, 0x02, 9, 8, 7});
    EXPECT_EQ(read.get(), kUdsOk);
    EXPECT_EQ(V(in, in + length), (V{9, 8, 7}));

    // Room for two bytes against the three that come. TransferData reports its form errors as
    // kUdsTransferFormat, apart from the kUdsFormat of the other services.
    length = 2;
    auto tooMuch = Async([&] { return client_->TransferDataFromEcu(0x03, in, &length); });
    ecu_->Serve({0x36, 0x03}, {0x76, 0x03, 9, 8, 7});
    EXPECT_EQ(tooMuch.get(), kUdsTransferFormat);
    auto cut = Async([&] { return client_->TransferDataFromEcu(0x04, in, &length); });
    // An answer without the counter byte cannot be matched to its block, so it is a form error
    // too.
    ecu_->Serve({0x36, 0x04}, {0x76});
    EXPECT_EQ(cut.get(), kUdsTransferFormat);

    auto exit = Async([&] { return client_->RequestTransferExit(); });
    ecu_->Serve({0x37}, {0x77});
    EXPECT_EQ(exit.get(), kUdsOk);
}

// One request and answer pair with its expected outcome. The last three fields are compared only
// when the result is kUdsOk, so refused cases simply carry zeros there.
struct FileTransferCase {
    // Also becomes the test's name, so it has to be unique in the suite and made of letters and
    // digits only.
    const char* label;
    uint8_t mode;
    V request;
    V answer;
    int result;
    uint32_t maxBlock;
    uint64_t uncompressed, compressed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const FileTransferCase& c, std::ostream* os) { *os << c.label; }

class FileTransferTest : public ClientTest, public ::testing::WithParamInterface<FileTransferCase> {};

// The cases check the answers, not their timing: the scripted ECU, which a loaded machine can hold
// up for seconds, gets long for its flow control and its answer.
TEST_P(FileTransferTest, RequestAndAnswerChecks) {
    const FileTransferCase& c = GetParam();
    TransportLimits limits;
    limits.flowControl = limits.consecutiveFrame = 10s;
    // The qualified name reaches the transport's limits; a plain SetLimits on the client is the
    // one that caps pending answers.
    client_->CISO15765::SetLimits(limits);
    client_->SetResponseTimeoutOverride(10000);
    const uint8_t path[3] = {'a', '/', 'b'};
    // The sizes go both ways: Add sends them in two bytes each, as the 2 in the call says, and the
    // read modes overwrite them from the answer. Add and Delete leave them as they are, hence
    // 0x0102 and 0x0304 in their expected results.
    uint64_t uncompressed = 0x0102, compressed = 0x0304;
    uint32_t maxBlock = 0;
    auto r = Async([&] {
        return client_->RequestFileTransfer(c.mode, 3, path, 0x00, 2, &uncompressed, &compressed, &maxBlock);
    });
    ecu_->Serve(c.request, c.answer, 10s);
    EXPECT_EQ(r.get(), c.result) << "transport " << client_->LastTransportError();
    if (c.result == kUdsOk) {
        EXPECT_EQ(maxBlock, c.maxBlock);
        EXPECT_EQ(uncompressed, c.uncompressed);
        EXPECT_EQ(compressed, c.compressed);
    }
}

// Service, mode 1, path length 0x0003, the path, data format 0x00, size length 2, then the
// uncompressed size 0x0102 and the compressed size 0x0304.
const V kAddRequest{0x38, 0x01, 0x00, 0x03, 'a', '/', 'b', 0x00, 0x02, 0x01, 0x02, 0x03, 0x04};
// Reading sends no sizes, so the request ends with the data format; the delete and directory
// requests in the cases below end with the path.
const V kReadRequest{0x38, 0x04, 0x00, 0x03, 'a', '/', 'b', 0x00};

// An answer repeats the mode, then gives the length of the block length, the block length itself
// and the data format. In "Read", 01 FF gives 0xFF, 00 is the format, 00 02 says two bytes per
// size, and 12 34 and 00 56 are the sizes. A directory has one size, returned in both outputs. The
// block length comes back without the correction: 0x802 stays 0x802 here, where RequestDownload
// makes it 0x800.
INSTANTIATE_TEST_SUITE_P(
    Modes, FileTransferTest,
    ::testing::Values(
        FileTransferCase{"Add", 1, kAddRequest, {0x78, 0x01, 0x02, 0x08, 0x02, 0x00}, kUdsOk, 0x802, 0x0102, 0x0304},
        FileTransferCase{"AddWithTrailingByte", 1, kAddRequest, {0x78, 0x01, 0x02, 0x08, 0x02, 0x00, 0x00}, kUdsFormat, 0, 0, 0},
        FileTransferCase{"OtherMode", 1, kAddRequest, {0x78, 0x03, 0x02, 0x08, 0x02, 0x00}, kUdsFormat, 0, 0, 0},
        FileTransferCase{"Delete", 2, {0x38, 0x02, 0x00, 0x03, 'a', '/', 'b'}, {0x78, 0x02}, kUdsOk, 0, 0x0102, 0x0304},
        FileTransferCase{"DeleteTooLong", 2, {0x38, 0x02, 0x00, 0x03, 'a', '/', 'b'}, {0x78, 0x02, 0x00}, kUdsFormat, 0, 0, 0},
        FileTransferCase{"Read", 4, kReadRequest,
                         {0x78, 0x04, 0x01, 0xFF, 0x00, 0x00, 0x02, 0x12, 0x34, 0x00, 0x56}, kUdsOk, 0xFF, 0x1234,
                         0x56},
        FileTransferCase{"ReadShortSizes", 4, kReadRequest, {0x78, 0x04, 0x01, 0xFF, 0x00, 0x00, 0x02, 0x12, 0x34},
                         kUdsFormat, 0, 0, 0},
        FileTransferCase{"ReadDirectory", 5, {0x38, 0x05, 0x00, 0x03, 'a', '/', 'b'},
                         {0x78, 0x05, 0x01, 0x40, 0x00, 0x00, 0x01, 0x77}, kUdsOk, 0x40, 0x77, 0x77},
        FileTransferCase{"ReadDirectoryWithExtraByte", 5, {0x38, 0x05, 0x00, 0x03, 'a', '/', 'b'},
                         {0x78, 0x05, 0x01, 0x40, 0x00, 0x00, 0x01, 0x77, 0x00}, kUdsFormat, 0, 0, 0},
        FileTransferCase{"EightByteBlockLengthWithin32Bits", 1, kAddRequest,
                         {0x78, 0x01, 0x08, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0x00}, kUdsOk, 0x1000, 0x0102, 0x0304},
        FileTransferCase{"BlockLengthBeyond32Bits", 1, kAddRequest,
                         {0x78, 0x01, 0x08, 0, 0, 0, 1, 0, 0, 0x10, 0x00, 0x00}, kUdsFormat, 0, 0, 0},
        FileTransferCase{"LengthFormatZero", 1, kAddRequest, {0x78, 0x01, 0x00, 0x00}, kUdsFormat, 0, 0, 0},
        // A size length of 0 would read a file of no bytes; one above 8 does not fit the sizes.
        FileTransferCase{"ReadSizeLengthZero", 4, kReadRequest, {0x78, 0x04, 0x01, 0xFF, 0x00, 0x00, 0x00}, kUdsFormat,
                         0, 0, 0},
        FileTransferCase{"ReadSizeLengthNine", 4, kReadRequest,
                         {0x78, 0x04, 0x01, 0xFF, 0x00, 0x00, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0x12, 1, 0, 0, 0, 0, 0, 0,
                          0, 0x34},
                         kUdsFormat, 0, 0, 0},
        FileTransferCase{"OtherDataFormat", 1, kAddRequest, {0x78, 0x01, 0x01, 0x40, 0x11}, kUdsFormat, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace Zov::UdsDownload::Test
