// The RP1210 back-end of the ISO 15765 library against the stand-in RP1210 library: clients
// made at configuration and shared, the request/response exchange, and its failures.

#include "BackEndFixture.h"

#include "Zov/Platform/SharedLibrary.h"

#include <dlfcn.h>

namespace Iso15765BackEndTest {
namespace {

inline void FakeRp1210Anchor() {}

// The stand-in "ActiaM32.dll" beside the program (nets 150 and 151), scripted and read back.
struct FakeRp1210 {
    Zov::Platform::SharedLibrary lib;
    void (*reset)() = nullptr;
    void (*setResult)(const char*, int16_t) = nullptr;
    void (*queueRead)(const uint8_t*, uint32_t) = nullptr;
    size_t (*log)(char*, size_t) = nullptr;

    FakeRp1210() {
        EXPECT_EQ(lib.LoadBeside("ActiaM32.dll", reinterpret_cast<const void*>(&FakeRp1210Anchor)),
                  Zov::Platform::LibraryStatus::Success)
            << lib.LastError();
        reset = lib.FunctionNamed<decltype(reset)>("FakeRp1210_Reset");
        setResult = lib.FunctionNamed<decltype(setResult)>("FakeRp1210_SetResult");
        queueRead = lib.FunctionNamed<decltype(queueRead)>("FakeRp1210_QueueRead");
        log = lib.FunctionNamed<decltype(log)>("FakeRp1210_Log");
        reset();
    }
    void Queue(const Bytes& m) { queueRead(m.data(), uint32_t(m.size())); }
    Lines Calls() {
        std::string text(log(nullptr, 0) + 1, '\0');
        log(text.data(), text.size());
        reset();
        Lines lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
};

const Lines kClientZeroConnect{"ClientConnect (nil) 1 ISO15765:Baud=500000,Channel=1 0 0 0",
                               "SendCommand 17 0",
                               "SendCommand 35 0",
                               "SendCommand 9 0 00FFFFFFFFFF000007E8FF",
                               "SendCommand 34 0 00000007E8FF000007E0FF0000",
                               "SendCommand 215 0 0A0A"};

class Rp1210 : public BackEndFixture {
protected:
    void TearDown() override {
        for (uint32_t h : extraHandles_) lib_.close(h, can_.get());
        BackEndFixture::TearDown();
    }
    uint32_t ConnectEcu(uint32_t baud = 500000) {
        if (uint32_t r = Connect(6, 150, baud)) return r;
        return SetConfig({{1, baud}, {0x10001, 0x7E0}, {0x10002, 0x7E8}});
    }
    FakeRp1210 rp_;
    std::vector<uint32_t> extraHandles_;
};

TEST_F(Rp1210, AClientIsConnectedAtConfigurationAndCarriesTheRequest) {
    ASSERT_EQ(Connect(6, 150, 500000), 0u);
    EXPECT_TRUE(rp_.Calls().empty());  // the client follows at the configuration
    ASSERT_EQ(SetConfig({{1, 500000}, {0x10001, 0x7E0}, {0x10002, 0x7E8}}), 0u);
    EXPECT_EQ(rp_.Calls(), kClientZeroConnect);

    rp_.Queue(Hex("00000000 01 00 000007E0 FF 22F190"));  // our own transmission
    rp_.Queue(Hex("00000064 00 00 000007E8 FF 62F19041"));
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(answer, Hex("62F19041"));
    EXPECT_EQ(stamp_, 250u);  // 100 of the library's units
    EXPECT_EQ(rp_.Calls(), (Lines{"SendCommand 39 0", "SendMessage 0 00000007E0FF22F190 0 0",
                                  "ReadMessage 0 4200 1", "ReadMessage 0 4200 1"}));
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
    EXPECT_EQ(rp_.Calls(), (Lines{"ClientDisconnect 0"}));
}

// With extended addressing the extended address has its own field in the message, and the
// request's data follow from the service on: the address goes out once.
TEST_F(Rp1210, WithExtendedAddressingTheAddressGoesOutOnce) {
    ASSERT_EQ(Connect(6, 150, 500000), 0u);
    ASSERT_EQ(SetConfig({{1, 500000}, {0x10001, 0x7E0}, {0x10002, 0x7E8}, {0x10003, 1}, {0x10000, 0x12}}), 0u);
    rp_.Calls();
    rp_.Queue(Hex("00000000 01 02 000007E0 12 22F190"));
    rp_.Queue(Hex("00000064 00 02 000007E8 F1 62F19041"));
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 12 22F190"), answer), 0u);
    EXPECT_EQ(answer, Hex("62F19041"));
    const Lines calls = rp_.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], "SendMessage 0 02000007E01222F190 0 0");
}

struct Rp1210AnswerCase {
    const char* name;
    std::vector<Bytes> reads;  // after our own transmission
    uint32_t result;
    Bytes answer;
    const char* failing = nullptr;
};

class Rp1210Answers : public Rp1210, public ::testing::WithParamInterface<Rp1210AnswerCase> {};

TEST_P(Rp1210Answers, AreJudgedAsTheEcuMeantThem) {
    const Rp1210AnswerCase& c = GetParam();
    ASSERT_EQ(ConnectEcu(), 0u);
    rp_.Queue(Hex("00000000 01 00 000007E0 FF 2EF190AA"));
    for (const Bytes& m : c.reads) rp_.Queue(m);
    if (c.failing) rp_.setResult(c.failing, 1);
    Bytes answer;
    EXPECT_EQ(Request(Hex("000007E0 2EF190AA"), answer, 100), c.result);
    EXPECT_EQ(answer, c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rp1210Answers,
    ::testing::Values(
        Rp1210AnswerCase{"Negative", {Hex("00000001 00 00 000007E8 FF 7F2E31")}, 0x30001, Hex("7F2E31")},
        // Only response pending for the request goes on; every other negative response ends it.
        Rp1210AnswerCase{"NegativeForAnotherService", {Hex("00000001 00 00 000007E8 FF 7F2231")}, 0x30001,
                         Hex("7F2231")},
        Rp1210AnswerCase{"PendingForAnotherService", {Hex("00000001 00 00 000007E8 FF 7F2278")}, 0x30001,
                         Hex("7F2278")},
        Rp1210AnswerCase{"CutNegative", {Hex("00000001 00 00 000007E8 FF 7F2E")}, 0x30001, Hex("7F2E")},
        // Each pending answer renews the two reads a 100 ms time-out allows.
        Rp1210AnswerCase{"PendingThenPositive",
                   {Hex("00000001 00 00 000007E8 FF 7F2E78"), {}, Hex("00000001 00 00 000007E8 FF 7F2E78"), {},
                    Hex("00000002 00 00 000007E8 FF 6EF190")},
                   0,
                   Hex("6EF190")},
        // A read that brings no whole message header is a read without a message.
        Rp1210AnswerCase{"ShortRead", {Hex("00000001 00 00"), Hex("00000002 00 00 000007E8 FF 6EF190")}, 0,
                         Hex("6EF190")},
        Rp1210AnswerCase{"ErrorIndication", {Hex("00000001 03 00 000007E8 FF")}, 0x30003, {}},
        Rp1210AnswerCase{"EmptyAnswer", {Hex("00000001 00 00 000007E8 FF")}, 0x30002, {}},
        Rp1210AnswerCase{"Silence", {}, 0x30009, {}},
        Rp1210AnswerCase{"SendFails", {}, 0x30009, {}, "SendMessage"}),
    [](const auto& info) { return std::string(info.param.name); });

// The RP1210 library does the whole transport: 0x10009 is switched on the handle's CAN driver
// access object as for a handle of the driver, whose refusal (its handle is not open for an
// RP1210 net) changes nothing; the value is kept and switched off again at the close.
TEST_F(Rp1210, TheTransportInTheCanInterfaceIsSwitchedAndCarriesNone) {
    ASSERT_EQ(ConnectEcu(), 0u);
    EXPECT_EQ(SetConfig({{0x10009, 1}}), 0u);
    EXPECT_NE(can_->LastErrorText().find("canInstruction2"), std::string::npos) << can_->LastErrorText();
    EXPECT_EQ(SetConfig({{0x10009, 1}}), 0u);  // kept: no switch again
    rp_.Queue(Hex("00000000 01 00 000007E0 FF 22F190"));  // our own transmission
    rp_.Queue(Hex("00000064 00 00 000007E8 FF 62F19041"));
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(answer, Hex("62F19041"));
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
}

// A new rate goes to the RP1210 client, not to the CAN driver, whose handle is not open here.
TEST_F(Rp1210, ANewRateConnectsTheClientAtIt) {
    ASSERT_EQ(Connect(6, 150, 500000), 0u);
    ASSERT_EQ(SetConfig({{1, 250000}, {0x10001, 0x7E0}, {0x10002, 0x7E8}}), 0u);
    const Lines calls = rp_.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "ClientConnect (nil) 1 ISO15765:Baud=250000,Channel=1 0 0 0");
}

// A request is sent or not as the handle's last configuration said, also when a later list
// failed before it reached the library.
TEST_F(Rp1210, TheReceiveOnlySettingIsTheLastConfigurations) {
    ASSERT_EQ(ConnectEcu(), 0u);
    EXPECT_EQ(SetConfig({{0x10008, 1}, {0xDEAD, 0}}), 0x30007u);
    rp_.Calls();
    rp_.Queue(Hex("00000000 01 00 000007E0 FF 22F190"));
    rp_.Queue(Hex("00000064 00 00 000007E8 FF 62F19041"));
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    const Lines sent = rp_.Calls();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1], "SendMessage 0 00000007E0FF22F190 0 0");

    ASSERT_EQ(SetConfig({{0x10008, 1}}), 0u);
    rp_.Queue(Hex("00000064 00 00 000007E8 FF 62F19042"));
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(answer, Hex("62F19042"));
    EXPECT_EQ(rp_.Calls(), (Lines{"SendCommand 39 0", "ReadMessage 0 4200 1"}));
}

// A request longer than the library's 16-bit message size is refused before it is sent.
TEST_F(Rp1210, ARequestBeyondTheLibrarysMessageSizeIsNotSent) {
    ASSERT_EQ(ConnectEcu(), 0u);
    rp_.Calls();
    Bytes request = Hex("000007E0 36 01");
    request.resize(40000, 0x55);
    Bytes answer;
    EXPECT_EQ(Request(request, answer), 0x30002u);
    for (const std::string& call : rp_.Calls()) EXPECT_NE(call.rfind("SendMessage", 0), 0u) << call;
}

// The libraries carry ISO 15765 only: K-Line requests go to the CAN driver, which refuses them
// on a net whose handle it never opened.
TEST_F(Rp1210, KLineRequestsGoToTheCanDriver) {
    ASSERT_EQ(Connect(4, 150, 500000), 0u);
    ASSERT_EQ(SetConfig({{1, 500000}, {0x10001, 0xF1}, {0x10002, 0x33}}), 0u);
    rp_.Calls();
    Bytes answer;
    const uint32_t r = Request(Hex("2101"), answer);
    EXPECT_EQ(r & 0xFFFF0000u, 0x10000u) << std::hex << r;  // the CAN driver's refusal
    EXPECT_EQ(rp_.Calls(), Lines{});
}

// Connected again to the other channel, a handle leaves its client there and gets one here.
TEST_F(Rp1210, AHandleConnectedToAnotherNetLeavesItsClient) {
    ASSERT_EQ(ConnectEcu(), 0u);
    rp_.Calls();
    ASSERT_EQ(Connect(6, 151, 500000), 0u);
    EXPECT_EQ(rp_.Calls(), (Lines{"ClientDisconnect 0"}));
    ASSERT_EQ(SetConfig({{0x10001, 0x7E0}, {0x10002, 0x7E8}}), 0u);
    const Lines calls = rp_.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "ClientConnect (nil) 1 ISO15765:Baud=500000,Channel=2 0 0 0");
}

// The library of nets 153 and 154 stays loaded while a handle is bound to the net, configured or
// not. (The fixture holds only the library of nets 150 and 151.)
TEST_F(Rp1210, TheLibraryGoesWithTheLastHandleBoundToItsNet) {
    const std::string library = (Zov::Platform::ExecutableFolder() / "libAtal32.so").string();
    auto loaded = [&] {
        void* h = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    };
    ASSERT_FALSE(loaded());
    ASSERT_EQ(Connect(6, 153, 500000), 0u);
    ASSERT_EQ(SetConfig({{0x10001, 0x7E0}, {0x10002, 0x7E8}}), 0u);
    EXPECT_TRUE(loaded());
    extraHandles_.push_back(20);
    uint32_t record[2] = {153, 500000};
    ASSERT_EQ(lib_.config(20, 6, kProtConfigNetBaudrate, record, nullptr, can_.get()), 0u);  // bound, no client
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
    EXPECT_TRUE(loaded());
    ASSERT_EQ(lib_.close(20, can_.get()), 0u);
    EXPECT_FALSE(loaded());
}

TEST_F(Rp1210, HandlesWithTheSameAddressingShareAClientAndASixthOtherOneFindsNone) {
    auto connect = [&](uint32_t handle, uint32_t requestId) {
        uint32_t record[2] = {151, 250000};
        EXPECT_EQ(lib_.config(handle, 6, kProtConfigNetBaudrate, record, nullptr, can_.get()), 0u);
        std::vector<SConfig> records{{1, 250000}, {0x10001, requestId}, {0x10002, requestId + 8}};
        SConfigList list{uint32_t(records.size()), records.data()};
        return lib_.config(handle, 6, kProtConfigSetConfig, &list, nullptr, can_.get());
    };
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(connect(10 + i, 0x700 + i), 0u);
    EXPECT_EQ(connect(15, 0x700), 0u);  // shares the first handle's client
    EXPECT_EQ(connect(16, 0x7E0), 0x30013u);
    Lines calls = rp_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ClientConnect (nil) 1 ISO15765:Baud=250000,Channel=2 0 0 0"), 5);
    for (uint32_t h = 10; h <= 16; ++h) lib_.close(h, can_.get());
    calls = rp_.Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& l) { return l.rfind("ClientDisconnect", 0) == 0; }), 5);
}

// A handle configured for other identifiers leaves its client before it looks for one: as the
// client's only user it frees the place, even with all five taken.
TEST_F(Rp1210, AHandleConfiguredAnewLeavesItsClientFirst) {
    auto configure = [&](uint32_t handle, uint32_t requestId) {
        std::vector<SConfig> records{{1, 250000}, {0x10001, requestId}, {0x10002, requestId + 8}};
        SConfigList list{uint32_t(records.size()), records.data()};
        return lib_.config(handle, 6, kProtConfigSetConfig, &list, nullptr, can_.get());
    };
    for (uint32_t i = 0; i < 5; ++i) {
        extraHandles_.push_back(10 + i);
        uint32_t record[2] = {151, 250000};
        ASSERT_EQ(lib_.config(10 + i, 6, kProtConfigNetBaudrate, record, nullptr, can_.get()), 0u);
        ASSERT_EQ(configure(10 + i, 0x700 + i), 0u);
    }
    rp_.Calls();
    EXPECT_EQ(configure(14, 0x7E0), 0u);
    const Lines calls = rp_.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "ClientDisconnect 4");
    EXPECT_EQ(calls[1], "ClientConnect (nil) 1 ISO15765:Baud=250000,Channel=2 0 0 0");
}

TEST_F(Rp1210, ClientsOnlyAtTheLibrarysRatesAndWithAValidId) {
    EXPECT_EQ(ConnectEcu(83333), 0x30007u);
    EXPECT_TRUE(rp_.Calls().empty());
    rp_.setResult("ClientConnect", 130);
    EXPECT_EQ(SetConfig({{1, 500000}}), 0x30007u);
    rp_.setResult("SendCommand", 5);
    EXPECT_EQ(SetConfig({{1, 500000}}), 0x30007u);
    const Lines calls = rp_.Calls();
    EXPECT_EQ(calls.back(), "ClientDisconnect 1");  // the half-made client is not kept
}

}  // namespace
}  // namespace Iso15765BackEndTest
