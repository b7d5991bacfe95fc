// The serial-line and K-line adapters: the ISO 14230 and J1708 parameter lists, the UART
// record, the UART service hooks, and the pass filters of J1708 and UART with their length
// checks.

#include "AdapterTestSupport.h"

#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>
#include <Zov/KVTDataCollection/Protocol/SerialLineProts.h>
#include <Zov/Platform/ByteCodec.h>

namespace {

using KVTTest::ErrorOf;
using KVTTest::Hex;
using KVTTest::SpecDiagComm;
using Zov::Platform::ByteWriter;

// The values are picked so that their place in the sent list can be checked: 241 is 0xF1 and 17 is
// 0x11. Baudrate and P2max are read by the getters alone and do not appear in the SET_CONFIG list.
// P2max is spelled with a small m here, unlike the P2Max of the J1708 spec.
SpecDiagComm KLineComparams() {
    SpecDiagComm d(u"COMPARAM-SPEC.KWP2000_CPS");
    d.Set(u"COMPARAM.TesterAddress", u"241").Set(u"COMPARAM.TargetAddress", u"17");
    d.Set(u"COMPARAM.Baudrate", u"10400").Set(u"COMPARAM.P2max", u"2");
    return d;
}

// MidReqId 428 is 0x1AC and does not fit in one byte, which exercises the cut to the low byte; 128
// is 0x80 and does fit. The two J1587 switches get different values so that swapping them would
// change the sent list.
SpecDiagComm J1708Comparams() {
    SpecDiagComm d(u"COMPARAM-SPEC.J1708_CPS");
    d.Set(u"COMPARAM.MidReqId", u"428").Set(u"COMPARAM.MidRespId", u"128");
    d.Set(u"COMPARAM.EnableJ1587MultiPid", u"1").Set(u"COMPARAM.EnableJ1587MultiSection", u"0");
    d.Set(u"COMPARAM.Baudrate", u"9600").Set(u"COMPARAM.P2Max", u"250");
    return d;
}

// PORT 259 is 0x103, the one value here among the four record fields that is wider than a byte.
// The stop bits, data bits and parity all differ, so two exchanged fields show up in the record.
SpecDiagComm UartComparams() {
    SpecDiagComm d(u"UART.COMPARAM.ID");
    d.Set(u"UART.COMPARAM.PORT", u"259").Set(u"UART.COMPARAM.STOPBITS", u"1");
    d.Set(u"UART.COMPARAM.DATABITS", u"8").Set(u"UART.COMPARAM.PARITY", u"2");
    d.Set(u"UART.COMPARAM.BAUDRATE", u"115200").Set(u"UART.COMPARAM.TIMEOUT", u"300");
    return d;
}

// The configuration lists reach their entries through a pointer, so copying the list struct alone
// would keep an address and not the values. Both capture helpers therefore walk the list while the
// IOCTL runs and flatten it into one byte string that a test compares with a literal. A test must
// install the helper before it calls fn_Configure.
class SerialLineProtTest : public KVTTest::AdapterStubTest {
protected:
    // SET_CONFIG lists as count, then (id, value) pairs.
    void CaptureSetConfig() {
        // The callback is tied to IOCTL 2, the same id the K-line test expects in arg1.
        stub->CaptureIoctlInput(2, [](const void* input) {
            const auto* list = static_cast<const KVTSetConfigList*>(input);
            ByteWriter w;
            // The writer puts numbers down in little-endian order, so a list of two entries starts
            // with 02 00 00 00 and is 4 + 2 × 8 = 20 bytes long.
            w.U32(list->NumOfParams);
            for (uint32_t i = 0; i < list->NumOfParams; ++i) {
                w.U32(list->ConfigPtr[i].Parameter);
                w.U32(list->ConfigPtr[i].Value);
            }
            return w.Take();
        });
    }
    // J1708 lists as count, then (id, byte count, bytes) entries.
    void CaptureJ1708() {
        stub->CaptureIoctlInput(0x10001, [](const void* input) {
            const auto* list = static_cast<const KVTJ1708ConfigList*>(input);
            ByteWriter w;
            w.U32(list->NumOfParams);
            for (uint32_t i = 0; i < list->NumOfParams; ++i) {
                w.U32(list->ConfigPtr[i].Parameter);
                // The byte count goes in front of the bytes, so a value sent wider than one byte
                // would change both the count and the length of the captured string.
                w.U32(list->ConfigPtr[i].NumOfBytes);
                w.Bytes(list->ConfigPtr[i].BytePtr, list->ConfigPtr[i].NumOfBytes);
            }
            return w.Take();
        });
    }
    // Copies just the DataSize bytes that count. Whatever lies in the buffer behind them is not
    // seen through this helper, so a test that cares about it has to index msg.Data itself.
    static std::vector<uint8_t> Data(const PASSTHRU_MSG& msg) {
        return std::vector<uint8_t>(msg.Data, msg.Data + msg.DataSize);
    }
};

TEST_F(SerialLineProtTest, KLineSendsTesterAndEcuAddressAsSetConfig) {
    const SpecDiagComm d = KLineComparams();
    CaptureSetConfig();
    CZovKVTISO14230Prot adapter;
    EXPECT_EQ(adapter.fn_Configure(&d, api.get(), nullptr), 0u);
    // Both addresses travel in a single list, not in one call per parameter.
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg1, 2u);
    // Parameter 0x00010001 carries the tester address 0xF1 and parameter 0x00010002 the target
    // address 0x11.
    EXPECT_EQ(calls[0].input, Hex("02 00 00 00  01 00 01 00 F1 00 00 00  02 00 01 00 11 00 00 00"));
    EXPECT_EQ(adapter.fn_GetBaudrate(&d, nullptr), 10400u);
    EXPECT_EQ(adapter.fn_GetTimeout(&d, nullptr), 2000u);  // P2max in seconds
}

// The id of the comparam spec decides, not the keys found in it. The getters answer 0 for a
// foreign spec, while fn_Configure raises an error.
TEST_F(SerialLineProtTest, KLineAndJ1708ReadNothingForAnotherSpec) {
    SpecDiagComm foreign(u"ISO.COMPARAM.ID");
    // Both spellings of P2max and a usable baud rate are present, so the zeros below cannot come
    // from a missing comparam.
    foreign.Set(u"COMPARAM.Baudrate", u"10400").Set(u"COMPARAM.P2max", u"2").Set(u"COMPARAM.P2Max", u"2");
    CZovKVTISO14230Prot kline;
    CZovKVTJ1708Prot j1708;
    EXPECT_EQ(kline.fn_GetBaudrate(&foreign, nullptr), 0u);
    EXPECT_EQ(kline.fn_GetTimeout(&foreign, nullptr), 0u);
    EXPECT_EQ(j1708.fn_GetBaudrate(&foreign, nullptr), 0u);
    EXPECT_EQ(j1708.fn_GetTimeout(&foreign, nullptr), 0u);
    // Such a service has no addresses to send; it is refused rather than configured with zeros.
    auto error = ErrorOf([&] { kline.fn_Configure(&foreign, api.get(), nullptr); });
    ASSERT_TRUE(error.has_value());
    // This code differs from the one for a missing comparam, so a caller can tell an unsuitable
    // spec from an incomplete one.
    EXPECT_EQ(error->code, DATA_COMPARAM_PROTOCOL_NOT_SUPPORTED);
    EXPECT_EQ(error->text, u"KWP2000 Protocol - Configure");
    error = ErrorOf([&] { j1708.fn_Configure(&foreign, api.get(), nullptr); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text, u"J1708 Protocol - Configure");
    // The refusal comes before the IOCTL: nothing has reached the library from either adapter.
    EXPECT_TRUE(ConfigCalls().empty());
}

// The K-line getter multiplies by 1000, and 5000000 × 1000 = 5000000000 is more than 32 bits hold.
// A plain 32-bit product would come out as 705032704, a much shorter timeout, so the result stops
// at the largest value.
TEST_F(SerialLineProtTest, KLineTimeoutDoesNotWrap) {
    SpecDiagComm d = KLineComparams();
    d.Set(u"COMPARAM.P2max", u"5000000");
    EXPECT_EQ(CZovKVTISO14230Prot().fn_GetTimeout(&d, nullptr), 0xFFFFFFFFu);
}

TEST_F(SerialLineProtTest, J1708SendsFourOneByteParameters) {
    const SpecDiagComm d = J1708Comparams();
    CaptureJ1708();
    CZovKVTJ1708Prot adapter;
    adapter.fn_Configure(&d, api.get(), nullptr);
    // The list holds the ids 0x10000, 0x10001, 0x10002 and 0x10004, with a gap at 0x10003. Each
    // entry takes 4 + 4 + 1 bytes, which makes 4 + 4 × 9 = 40 bytes in all.
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg1, 0x10001u);
    // MidReqId 0x1AC travels as its low byte 0xAC.
    EXPECT_EQ(calls[0].input, Hex("04 00 00 00  00 00 01 00 01 00 00 00 AC  01 00 01 00 01 00 00 00 80"
                                  "02 00 01 00 01 00 00 00 01  04 00 01 00 01 00 00 00 00"));
    EXPECT_EQ(adapter.fn_GetBaudrate(&d, nullptr), 9600u);
    // P2Max is handed on as it stands, 250 for 250, whereas the K-line adapter scales its P2max by
    // 1000.
    EXPECT_EQ(adapter.fn_GetTimeout(&d, nullptr), 250u);
}

// Each adapter goes through two stages. First its comparams are taken away from some position on,
// and the error must name the first one that is gone. Then the set is complete but the IOCTL
// fails, and the error must carry the library's result with the adapter's own text.
TEST_F(SerialLineProtTest, MissingComparamsAreReportedInReadingOrder) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, so the table can build a
        // new adapter for each attempt and no state passes from one to the next.
        std::unique_ptr<CZovKVTProtocol> (*make)();
        SpecDiagComm (*comparams)();
        // Pairs of comparam key and expected error text, listed in the order in which the adapter
        // reads them. The sequence itself is under test.
        std::vector<std::pair<std::u16string, std::u16string>> order;
        // The text for a failing IOCTL, which belongs to the whole step and not to one comparam.
        std::u16string failureText;
    };
    const Case cases[] = {
        {"K-line", [] { return std::unique_ptr<CZovKVTProtocol>(new CZovKVTISO14230Prot); }, KLineComparams,
         {{u"COMPARAM.TesterAddress", u"KWP2000_Protocol - Tester Address"},
          {u"COMPARAM.TargetAddress", u"KWP2000_Protocol - ECU Address"}},
         u"KWP2000 Protocol - Configure"},
        {"J1708", [] { return std::unique_ptr<CZovKVTProtocol>(new CZovKVTJ1708Prot); }, J1708Comparams,
         {{u"COMPARAM.MidReqId", u"J1708 Protocol Comparam - MID Request"},
          {u"COMPARAM.MidRespId", u"J1708 Protocol Comparam - MID Response"},
          {u"COMPARAM.EnableJ1587MultiPid", u"J1708 Protocol Comparam - MultiPID"},
          {u"COMPARAM.EnableJ1587MultiSection", u"J1708 Protocol Comparam - MultiSection"}},
         u"J1708 Protocol - Configure"},
        {"UART", [] { return std::unique_ptr<CZovKVTProtocol>(new CZovKVTUartProt); }, UartComparams,
         {{u"UART.COMPARAM.PORT", u"Uart_Protocol - Port"},
          {u"UART.COMPARAM.STOPBITS", u"Uart_Protocol - Stopbits"},
          {u"UART.COMPARAM.DATABITS", u"Uart_Protocol - Databits"},
          {u"UART.COMPARAM.PARITY", u"Uart_Protocol - Parity"}},
         u"Uart Protocol - Configure"},
    };
    for (const Case& c : cases) {
        for (size_t missing = 0; missing < c.order.size(); ++missing) {
            SCOPED_TRACE(std::string(c.name) + " missing #" + std::to_string(missing));
            SpecDiagComm d = c.comparams();
            // Everything from the chosen position on is removed, not just one key. With J1708 and
            // position 1, three comparams are absent and the error must still name MID Response;
            // removing a single key would pass with any reading order.
            for (size_t i = missing; i < c.order.size(); ++i) d.Remove(c.order[i].first);
            const auto error = ErrorOf([&] { c.make()->fn_Configure(&d, api.get(), nullptr); });
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->code, DATA_DATA_MISSING_ODX_COMPONENT);
            EXPECT_EQ(error->text, c.order[missing].second);
        }
        SCOPED_TRACE(c.name);
        // This has to stand before the failing IOCTL is queued, because that attempt does reach
        // the library and leaves a call in the record.
        EXPECT_TRUE(ConfigCalls().empty());
        const SpecDiagComm d = c.comparams();
        // The queued result is used up by the next PassThruIoctl, the one fn_Configure makes
        // below.
        stub->QueueResult("PassThruIoctl", 0x300004);
        const auto error = ErrorOf([&] { c.make()->fn_Configure(&d, api.get(), nullptr); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, 0x300004u);
        EXPECT_EQ(error->text, c.failureText);
        // The next adapter needs an empty call record for its own check, and this one has just
        // made a call.
        Restart();
    }
}

TEST_F(SerialLineProtTest, UartRecordHoldsLowBytesAndIsZeroForAnotherSpec) {
    SpecDiagComm d = UartComparams();
    CaptureRecord(0x20002, KVTUartRecord::SIZE);
    CZovKVTUartProt adapter;
    adapter.fn_Configure(&d, api.get(), nullptr);
    SpecDiagComm foreign(u"ISO.COMPARAM.ID");
    // A foreign spec is not refused here as it is by K-line and J1708: the record is still sent,
    // with each field zero.
    adapter.fn_Configure(&foreign, api.get(), nullptr);
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arg1, 0x20002u);
    // Port, stop bits, data bits and parity take four bytes each. Of port 0x103 only 0x03 is left.
    EXPECT_EQ(calls[0].input, Hex("03 00 00 00  01 00 00 00  08 00 00 00  02 00 00 00"));
    EXPECT_EQ(calls[1].input, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(adapter.fn_GetBaudrate(&d, nullptr), 115200u);
    EXPECT_EQ(adapter.fn_GetTimeout(&d, nullptr), 300u);
}

TEST_F(SerialLineProtTest, UartClearsReceiveBufferBeforeAndFiltersAfterEveryService) {
    CZovKVTUartProt adapter;
    EXPECT_EQ(adapter.fn_PreService(api.get()), 0u);
    EXPECT_EQ(adapter.fn_PostService(api.get()), 0u);
    // IOCTL 8 clears the receive buffer and 10 clears the message filters; the order shows which
    // hook sends which.
    EXPECT_EQ(PlainIoctls(), (std::vector<uint32_t>{8, 10}));

    // Both hooks raise a library failure as an error instead of returning it. They get different
    // codes below, so a mixed-up result would be noticed.
    stub->QueueResult("PassThruIoctl", 0x300002);
    auto error = ErrorOf([&] { adapter.fn_PreService(api.get()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, 0x300002u);
    EXPECT_EQ(error->text, u"Uart Protocol - Clear RX-Buffer");
    stub->QueueResult("PassThruIoctl", 0x300003);
    error = ErrorOf([&] { adapter.fn_PostService(api.get()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, 0x300003u);
    EXPECT_EQ(error->text, u"Uart Protocol - Clear MSG-Filters");
}

TEST_F(SerialLineProtTest, FilterFlagsOfJ1708AndUart) {
    CZovKVTJ1708Prot j1708;
    CZovKVTUartProt uart;
    EXPECT_TRUE(j1708.fn_UseResponseFilters());
    EXPECT_TRUE(j1708.fn_ClearRxAfterFilters());
    EXPECT_TRUE(j1708.fn_ClearFiltersFirst());
    EXPECT_TRUE(uart.fn_UseResponseFilters());
    // UART differs from J1708 in this flag alone; its receive buffer is cleared in fn_PreService.
    EXPECT_FALSE(uart.fn_ClearRxAfterFilters());
    EXPECT_TRUE(uart.fn_ClearFiltersFirst());
    // Clearing reports the result instead of raising it.
    stub->QueueResult("PassThruIoctl", 0x500001);
    EXPECT_EQ(j1708.fn_ClearResponseFilters(api.get()), 0x500001u);
    stub->QueueResult("PassThruIoctl", 0x300001);
    EXPECT_EQ(uart.fn_ClearResponseFilters(api.get()), 0x300001u);
    // The failed calls are recorded as well, and both adapters use the same IOCTL 10.
    EXPECT_EQ(PlainIoctls(), (std::vector<uint32_t>{10, 10}));
}

TEST_F(SerialLineProtTest, J1708PassFilterCoversThePatternWithItsMask) {
    CZovKVTJ1708Prot adapter;
    const KVTByteArray pattern{0x80, 0xC2, 0x05};
    // The mask is one byte longer than the pattern. Its fourth byte must not travel, since mask
    // and pattern are sent with equal lengths.
    const KVTByteArray mask{0xFF, 0xFF, 0x00, 0xFF};
    EXPECT_EQ(adapter.fn_AddResponseFilter(&pattern, &mask, api.get()), 0u);
    const auto calls = CallsOf("PassThruStartMsgFilter");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg1, ZOV_PASSTHRU_PASS_FILTER);
    // A pass filter has no flow control message, so that pointer has to be null.
    EXPECT_TRUE(calls[0].flowControlNull);
    ASSERT_EQ(calls[0].messages.size(), 2u);  // mask, pattern
    for (const PASSTHRU_MSG& msg : calls[0].messages) {
        EXPECT_EQ(msg.ProtocolID, 0x10011u);
        // The fields are joined with OR, so a single nonzero bit in one of the four fails the
        // check.
        EXPECT_EQ(msg.RxStatus | msg.TxFlags | msg.Timestamp | msg.ExtraDataIndex, 0u);
    }
    EXPECT_EQ(Data(calls[0].messages[0]), (std::vector<uint8_t>{0xFF, 0xFF, 0x00}));
    EXPECT_EQ(Data(calls[0].messages[1]), pattern);
    // The filter id is not kept: clearing goes by IOCTL, not by id.
    EXPECT_TRUE(CallsOf("PassThruStopMsgFilter").empty());
    adapter.fn_ClearResponseFilters(api.get());
    EXPECT_TRUE(CallsOf("PassThruStopMsgFilter").empty());
    // The stub has dropped the filter although no stop call was made, so the IOCTL alone did it.
    EXPECT_TRUE(stub->ActiveFilters().empty());
}

// The pattern needs three mask bytes and two are given. Taking the pattern's length for both would
// read past the end of the mask, so the adapter raises DATA_DATA_SIZE; a null pattern is refused
// as well.
TEST_F(SerialLineProtTest, J1708MaskShorterThanPatternIsRefusedNotOverRead) {
    CZovKVTJ1708Prot adapter;
    const KVTByteArray pattern{0x80, 0xC2, 0x05};
    const KVTByteArray mask{0xFF, 0xFF};
    const auto error = ErrorOf([&] { adapter.fn_AddResponseFilter(&pattern, &mask, api.get()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, DATA_DATA_SIZE);
    EXPECT_TRUE(ErrorOf([&] { adapter.fn_AddResponseFilter(nullptr, &mask, api.get()); }).has_value());
    EXPECT_TRUE(CallsOf("PassThruStartMsgFilter").empty());
}

// The serial-line library takes a filter's lengths in one byte: they count modulo 256.
TEST_F(SerialLineProtTest, UartFilterLengthsCountModulo256) {
    CZovKVTUartProt adapter;
    KVTByteArray pattern(300);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i);
    // Ten mask bytes for a filter of 44: unlike J1708, the UART adapter accepts a short mask and
    // fills it up.
    const KVTByteArray mask(10, 0xFF);
    EXPECT_EQ(adapter.fn_AddResponseFilter(&pattern, &mask, api.get()), 0u);
    const auto calls = CallsOf("PassThruStartMsgFilter");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].messages.size(), 2u);
    const PASSTHRU_MSG& maskMsg = calls[0].messages[0];
    const PASSTHRU_MSG& patternMsg = calls[0].messages[1];
    EXPECT_EQ(patternMsg.ProtocolID, 0x1000Fu);
    // 300 bytes give filters of 44.
    EXPECT_EQ(patternMsg.DataSize, 44u);
    EXPECT_EQ(maskMsg.DataSize, 44u);
    EXPECT_EQ(Data(patternMsg), KVTByteArray(pattern.begin(), pattern.begin() + 44));
    // The 34 bytes behind the given mask are zero, and a zero mask bit means that the bit is not
    // compared. The filter thus tests the first ten bytes only.
    KVTByteArray expectedMask(44, 0);
    std::fill(expectedMask.begin(), expectedMask.begin() + 10, 0xFF);
    EXPECT_EQ(Data(maskMsg), expectedMask);

    // A longer mask is carried whole; the filter compares the pattern's length.
    const KVTByteArray shortPattern{0x41, 0x42};
    const KVTByteArray longMask{0xFF, 0x0F, 0xEE, 0xEE};
    adapter.fn_AddResponseFilter(&shortPattern, &longMask, api.get());
    const auto second = CallsOf("PassThruStartMsgFilter").back();
    EXPECT_EQ(Data(second.messages[0]), (std::vector<uint8_t>{0xFF, 0x0F}));
    // Data() stops at the DataSize of 2, so the extra mask byte has to be read from the buffer
    // directly.
    EXPECT_EQ(second.messages[0].Data[2], 0xEE);

    // Beyond one message the length still counts modulo 256: 4129 bytes give 33.
    const KVTByteArray huge(PASSTHRU_MSG_DATA_SIZE + 1, 0x55);
    // J1708 refuses a pattern of this length, while the UART adapter takes it and reports success.
    EXPECT_EQ(adapter.fn_AddResponseFilter(&huge, &huge, api.get()), 0u);
    EXPECT_EQ(CallsOf("PassThruStartMsgFilter").back().messages[1].DataSize, 33u);
}

// Checks both sides of the limit: one byte more than a message holds is refused, exactly a full
// message is accepted. The mask is as long as the pattern, so the refusal cannot come from the
// check for short masks.
TEST_F(SerialLineProtTest, J1708FilterPatternLongerThanOneMessageIsRefused) {
    const KVTByteArray pattern(PASSTHRU_MSG_DATA_SIZE + 1, 0x55);
    const KVTByteArray mask(PASSTHRU_MSG_DATA_SIZE + 1, 0xFF);
    CZovKVTJ1708Prot j1708;
    EXPECT_EQ(ErrorOf([&] { j1708.fn_AddResponseFilter(&pattern, &mask, api.get()); })->code, DATA_DATA_SIZE);
    EXPECT_TRUE(CallsOf("PassThruStartMsgFilter").empty());
    const KVTByteArray full(PASSTHRU_MSG_DATA_SIZE, 0x55);
    EXPECT_EQ(j1708.fn_AddResponseFilter(&full, &full, api.get()), 0u);
}

// The adapter reads its timeout unscaled and has nothing to configure: fn_Configure returns 0
// without an IOCTL, and no baud rate is given.
TEST_F(SerialLineProtTest, KwpToLpsGivesOnlyItsTimeout) {
    SpecDiagComm d(u"ZOVKWPTOLPS.COMPARAM.ID");
    d.Set(u"ZOVKWPTOLPS.COMPARAM.TIMEOUT.ID", u"4000");
    CZovKVTKwpToLPSProt adapter;
    EXPECT_EQ(adapter.fn_GetTimeout(&d, nullptr), 4000u);
    EXPECT_EQ(adapter.fn_GetBaudrate(&d, nullptr), 0u);
    EXPECT_EQ(adapter.fn_Configure(&d, api.get(), nullptr), 0u);
    EXPECT_FALSE(adapter.fn_UseResponseFilters());
    EXPECT_TRUE(CallsOf("PassThruIoctl").empty());
}

}  // namespace
