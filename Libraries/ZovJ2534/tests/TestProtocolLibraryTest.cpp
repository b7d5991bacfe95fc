// The protocol library interface as the test protocol library implements it, called
// directly (the generic layer's own tests drive it through the layer).

#include "VirtualBusFixture.h"
#include "ZovTestProt.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Event.h"
#include "Zov/Platform/SharedLibrary.h"

#include <future>

using Zov::Platform::Event;
using Zov::Platform::SharedLibrary;
using namespace std::chrono_literals;

namespace {

// Calls the exported functions of the test protocol library through plain pointers, with no layer
// between. A script or a pair of CAN ids goes in through the configuration function under a
// handle, a request on that handle runs to its result, and its answers are fetched one by one
// until the handle is closed. Tests with a script keep the driver object offline; the bus test
// lets a second object on a virtual net play the ECU. Requests that must be interrupted run on a
// second thread.
void HereInLibraryTest() {}

// An export that the library lacks leaves its pointer null, which the variants test relies on. The
// pointers are usable only while lib keeps the library loaded, so both live in one object.
struct Library {
    SharedLibrary lib;
    PFN_PConfig config = nullptr;
    PFN_POnServiceRequest request = nullptr;
    PFN_PClose close = nullptr;
    PFN_POnServiceResponse response = nullptr;
    PFN_POnStartMsgFilter startFilter = nullptr;
    PFN_POnStopMsgFilter stopFilter = nullptr;

    explicit Library(const char* name) {
        // A constructor cannot use ASSERT_EQ, which returns from the function, so a failed load is
        // recorded and the lookups below still run.
        EXPECT_EQ(lib.LoadBeside(name, reinterpret_cast<const void*>(&HereInLibraryTest)), Zov::Platform::LibraryStatus::Success)
            << lib.LastError();
        config = lib.FunctionNamed<PFN_PConfig>(kPConfigName);
        request = lib.FunctionNamed<PFN_POnServiceRequest>(kPOnServiceRequestName);
        close = lib.FunctionNamed<PFN_PClose>(kPCloseName);
        response = lib.FunctionNamed<PFN_POnServiceResponse>(kPOnServiceResponseName);
        startFilter = lib.FunctionNamed<PFN_POnStartMsgFilter>(kPOnStartMsgFilterName);
        stopFilter = lib.FunctionNamed<PFN_POnStopMsgFilter>(kPOnStopMsgFilterName);
    }
};

struct Answer {
    uint32_t result;
    std::vector<uint8_t> data;
    uint32_t timestamp = 0;
};

// With the default time-out of 0 an empty queue is reported at once as kProtMsgBufferEmpty; with a
// wait, as kProtMsgTimeout. The data is copied only on result 0, so a failed fetch gives an empty
// vector.
Answer Fetch(Library& l, uint32_t handle, IZovCanDrvApi* can, uint32_t timeoutMs = 0) {
    uint8_t data[kProtResponseCapacity];
    uint32_t size = 0, status = 0, extra = 0, stamp = 0;
    const uint32_t r = l.response(handle, 0, 0, data, &size, &status, &extra, &stamp, timeoutMs, can);
    return {r, r == 0 ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{}, stamp};
}

uint32_t Request(Library& l, uint32_t handle, std::vector<uint8_t> req, IZovCanDrvApi* can, Event* retrigger,
                 uint32_t timeoutMs, std::vector<uint8_t>* answer = nullptr) {
    uint8_t out[kProtResponseCapacity];
    // Goes in as the capacity of the buffer and comes back as the length of the answer.
    uint32_t length = sizeof out;
    const uint32_t r = l.request(handle, req.data(), uint32_t(req.size()), out, &length, can, retrigger, timeoutMs);
    // A length beyond the buffer gives an empty answer instead of a copy past its end.
    if (answer) answer->assign(out, out + (length <= sizeof out ? length : 0));
    return r;
}

TEST(TestProtocolLibrary, VariantsExportTheirFunctionSets) {
    Library full("ZovTestProt"), minimal("ZovTestProtMinimal"), noClose("ZovTestProtNoClose");
    EXPECT_TRUE(full.config && full.request && full.close && full.response && full.startFilter && full.stopFilter);
    EXPECT_TRUE(minimal.config && minimal.request && minimal.close);
    EXPECT_FALSE(minimal.response || minimal.startFilter || minimal.stopFilter);
    EXPECT_TRUE(noClose.config && noClose.request);
    EXPECT_FALSE(noClose.close);
}

TEST(TestProtocolLibrary, ScriptedAnswersComeBackThroughTheResponseFunction) {
    Library l("ZovTestProt");
    CZovCanDrvApi can;
    can.SetOfflineMode(true);
    Event retrigger;
    // 22F190 queues two copies of its answer (x2), 1003 makes the request itself return the
    // negative code (!), and the * rule takes what no other rule names, here 3E, which gets 50.
    const char* script = "# a comment\n22F190 = 62F19041 x2\n1003 = 7F1031 !\n* = 50";
    ASSERT_EQ(l.config(9, 5, kProtConfigProtocolSetup, const_cast<char*>(script), nullptr, &can), 0u);

    EXPECT_EQ(Request(l, 9, {0x22, 0xF1, 0x90}, &can, &retrigger, 100), 0u);
    for (int i = 0; i < 2; ++i) {
        Answer a = Fetch(l, 9, &can);
        EXPECT_EQ(a.result, 0u);
        EXPECT_EQ(a.data, (std::vector<uint8_t>{0x62, 0xF1, 0x90, 0x41}));
        EXPECT_EQ(a.timestamp, 1u);
    }
    // Both copies are used up by now, so the two fetches differ only in whether they wait.
    EXPECT_EQ(Fetch(l, 9, &can).result, kProtMsgBufferEmpty);
    EXPECT_EQ(Fetch(l, 9, &can, 10).result, kProtMsgTimeout);
    // A negative answer is still an answer.
    EXPECT_EQ(Request(l, 9, {0x10, 0x03}, &can, &retrigger, 100), TESTPROT_NEG_RESPONSE);
    EXPECT_TRUE(IsNegativeResponseCode(TESTPROT_NEG_RESPONSE));
    EXPECT_EQ(Fetch(l, 9, &can).data, (std::vector<uint8_t>{0x7F, 0x10, 0x31}));
    EXPECT_EQ(Request(l, 9, {0x3E}, &can, &retrigger, 100), 0u);
    EXPECT_EQ(Fetch(l, 9, &can).data, (std::vector<uint8_t>{0x50}));

    // Configuration errors stay in the library's family.
    EXPECT_EQ(l.config(9, 5, 0x12345, nullptr, nullptr, &can), TESTPROT_UNKNOWN_CONFIG);
    EXPECT_EQ(l.config(9, 5, kProtConfigProtocolSetup, const_cast<char*>("zz = 1"), nullptr, &can),
              TESTPROT_BAD_ARGUMENT);
    EXPECT_EQ(l.config(0, 5, kProtConfigProtocolSetup, const_cast<char*>(""), nullptr, &can), TESTPROT_BAD_HANDLE);

    // Filters: ids handed out and taken back once.
    uint32_t id = 0;
    ASSERT_EQ(l.startFilter(9, 1, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0, &id, &can), 0u);
    EXPECT_EQ(l.stopFilter(9, id, &can), 0u);
    EXPECT_EQ(l.stopFilter(9, id, &can), TESTPROT_BAD_ARGUMENT);

    // After PClose the handle starts clean.
    EXPECT_EQ(l.close(9, &can), 0u);
    // The same 3E got 50 from the * rule before the close, so this result shows that the script
    // went with the handle.
    EXPECT_EQ(Request(l, 9, {0x3E}, &can, &retrigger, 100), TESTPROT_NO_ANSWER);
}

TEST(TestProtocolLibrary, WithoutAResponseFunctionTheAnswerEndsInItsTimeStamp) {
    Library l("ZovTestProtMinimal");
    CZovCanDrvApi can;
    can.SetOfflineMode(true);
    ASSERT_EQ(l.config(3, 5, kProtConfigProtocolSetup, const_cast<char*>("01 = 0102"), nullptr, &can), 0u);
    std::vector<uint8_t> answer;
    ASSERT_EQ(Request(l, 3, {0x01}, &can, nullptr, 100, &answer), 0u);
    // Two answer bytes, 01 02, and then the time stamp as four little-endian bytes from offset 2.
    ASSERT_EQ(answer.size(), 6u);
    EXPECT_EQ(answer[1], 0x02);
    EXPECT_EQ(Zov::Platform::LoadLE32(answer.data() + 2), 1u);
    l.close(3, &can);
}

TEST(TestProtocolLibrary, TheRetriggerEventEndsASlowAnswerOrKeepsItAlive) {
    Library l("ZovTestProt");
    CZovCanDrvApi can;
    can.SetOfflineMode(true);
    // The number after @ is the answer's delay in milliseconds: 5000 lies far beyond the request's
    // time-out of 100, while 60 lies within it, so the second request can succeed.
    ASSERT_EQ(l.config(4, 5, kProtConfigProtocolSetup, const_cast<char*>("01 = 41 @5000\n02 = 42 @60 ^10"),
                       nullptr, &can),
              0u);
    Event retrigger;
    // The task borrows l, can and retrigger. Its future is declared after them and so destroyed
    // first, and the destructor of a std::async future waits for the task, even when an ASSERT
    // leaves the test early.
    auto slow = std::async(std::launch::async, [&] { return Request(l, 4, {0x01}, &can, &retrigger, 100); });
    retrigger.Set();  // the layer gave up
    ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(slow.get(), TESTPROT_TIMEOUT);

    // The keep-alive rule sets the event while it waits.
    Event keepAlive;
    auto alive = std::async(std::launch::async, [&] { return Request(l, 4, {0x02}, &can, &keepAlive, 100); });
    // Nothing in this test sets keepAlive, so a successful wait means that the library did.
    EXPECT_TRUE(keepAlive.Wait(5s));
    EXPECT_EQ(alive.get(), 0u);
    l.close(4, &can);
}

using TestProtocolBus = VirtualBusTest;

TEST_F(TestProtocolBus, RequestsWithoutARuleGoOverTheBus) {
    Library l("ZovTestProt");
    // Registered before anything can fail, so that TearDown removes the net's shared memory even
    // if the test ends before Open, which adds the same net again.
    nets_.push_back(11);
    CZovCanDrvApi can;
    ASSERT_EQ(can.LoadDriver(), 0u);
    const uint32_t netBaud[2] = {11, 500000};
    ASSERT_EQ(l.config(5, 5, kProtConfigNetBaudrate, const_cast<uint32_t*>(netBaud), nullptr, &can), 0u);
    // The request goes out under the first id and the answer is taken from the second.
    const uint32_t ids[2] = {0x7E0, 0x7E8};
    ASSERT_EQ(l.config(5, 5, kTestProtConfigBusIds, const_cast<uint32_t*>(ids), nullptr, &can), 0u);

    // An ECU on the same net answers the request frame.
    CZovCanDrvApi& ecu = Open(11, 0, 2000);
    // Echoes the second request byte behind 0x50: 10 03 is answered by 50 03, which the fetch
    // below expects.
    auto answerer = std::async(std::launch::async, [&] {
        CMSG in[4];
        int32_t n = 4;
        if (ecu.canRead(in, &n) != 0 || n != 1 || in[0].id != 0x7E0) return false;
        return SendOne(ecu, Frame(0x7E8, {0x50, in[0].data[1]})) == 0;
    });
    Event retrigger;
    ASSERT_EQ(Request(l, 5, {0x10, 0x03}, &can, &retrigger, 2000), 0u);
    // Besides checking the result, this ends the task's use of ecu before this thread reads from
    // the same object.
    EXPECT_TRUE(answerer.get());
    EXPECT_EQ(Fetch(l, 5, &can).data, (std::vector<uint8_t>{0x50, 0x03}));

    // Nobody answers: the layer's break of the read ends the request with the time-out code.
    // The break comes once the request frame is on the net: the request empties its receive
    // side (and any break) before it sends, and a break after that ends its read whenever the
    // read starts.
    auto waiting = std::async(std::launch::async, [&] { return Request(l, 5, {0x3E}, &can, &retrigger, 10000); });
    // Open gave this object 2000 ms; the longer wait allows for a slow start of the request's
    // thread.
    ASSERT_EQ(ecu.canSetTimeout(0, 10000), 0u);
    CMSG seen[4];
    int32_t n = 4;
    ASSERT_EQ(ecu.canRead(seen, &n), 0u);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(seen[0].id, 0x7E0u);
    EXPECT_EQ(seen[0].data[0], 0x3E);
    EXPECT_EQ(can.canBreakcanRead(), 0u);
    // The 5 s limit is shorter than the request's own 10 s, so only the break can end the request
    // in time.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), TESTPROT_TIMEOUT);
    EXPECT_EQ(l.close(5, &can), 0u);
    // The test never opens can itself, only loads its driver: the library opened it for the bus,
    // and closing the handle must undo that.
    EXPECT_EQ(can.GetHandle(), 0);
}

}  // namespace
