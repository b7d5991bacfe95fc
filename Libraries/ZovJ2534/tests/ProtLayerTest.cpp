// The generic protocol layer driven through its exports, with the test protocol library.

#include "LibraryLoaded.h"
#include "VirtualBusFixture.h"
#include "ZovTestProt.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/J2534/ZovProt.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/Registry.h"
#include "Zov/Platform/Text.h"
#include "Zov/Platform/TraceSwitch.h"
#include "Zov/TestSupport/TempFolder.h"
#include "Zov/TestSupport/ThreadHold.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <sched.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

void Here() {}

struct Layer {
    Zov::Platform::SharedLibrary lib;
    PFN_Prot_Open open;
    PFN_Prot_Config config;
    PFN_Prot_Service service;
    PFN_Prot_Close close;
    PFN_Prot_StartMsgFilter startFilter;
    PFN_Prot_StopMsgFilter stopFilter;
    PFN_Prot_Response response;
    Layer() { Bind(lib.LoadBeside("ZovProt.dll", reinterpret_cast<const void*>(&Here))); }
    // The layer's copy in `folder`, which loads protocol libraries from that folder first.
    explicit Layer(const std::filesystem::path& folder) { Bind(lib.Load("ZovProt.dll", folder)); }
    void Bind(Zov::Platform::LibraryStatus loaded) {
        EXPECT_EQ(loaded, Zov::Platform::LibraryStatus::Success) << lib.LastError();
        // Bound by ordinal: each is the same function as its name.
        open = lib.FunctionByOrdinal<PFN_Prot_Open>(1);
        config = lib.FunctionByOrdinal<PFN_Prot_Config>(2);
        service = lib.FunctionByOrdinal<PFN_Prot_Service>(3);
        close = lib.FunctionByOrdinal<PFN_Prot_Close>(4);
        startFilter = lib.FunctionByOrdinal<PFN_Prot_StartMsgFilter>(5);
        stopFilter = lib.FunctionByOrdinal<PFN_Prot_StopMsgFilter>(6);
        response = lib.FunctionByOrdinal<PFN_Prot_Response>(7);
        EXPECT_EQ(reinterpret_cast<void*>(open), lib.Symbol("Prot_Open"));
        EXPECT_EQ(reinterpret_cast<void*>(response), lib.Symbol("Prot_Response"));
    }
    uint32_t Script(uint32_t h, const std::string& script) {
        return config(h, 6, kProtConfigProtocolSetup, const_cast<char*>(script.c_str()), nullptr);
    }
    uint32_t Request(uint32_t h, std::vector<uint8_t> request, uint32_t timeoutMs, uint32_t wait = 1,
                     uint32_t* answerLength = nullptr) {
        uint8_t answer[kProtResponseCapacity];
        uint32_t length = sizeof answer;
        const uint32_t r = service(h, wait, request.data(), uint32_t(request.size()), answer, &length, timeoutMs);
        if (answerLength) *answerLength = length;
        return r;
    }
    std::vector<uint8_t> Fetch(uint32_t h, uint32_t* result, uint32_t timeoutMs = 0) {
        uint8_t data[kProtResponseCapacity];
        uint32_t size = 0, status = 0, extra = 0, stamp = 0;
        *result = response(h, 0, 0, 0, data, &size, &status, &extra, &stamp, timeoutMs);
        return *result == 0 ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
    }
};

// The test protocol library's own account of the requests it ran (the layer loaded the same
// module).
struct TestLibrary {
    Zov::Platform::SharedLibrary lib;
    PFN_ZovTestProt_RequestThread requestThread = nullptr;
    PFN_ZovTestProt_RequestsRunning requestsRunning = nullptr;
    TestLibrary() {
        EXPECT_EQ(lib.LoadBeside("ZovTestProt", reinterpret_cast<const void*>(&Here)),
                  Zov::Platform::LibraryStatus::Success);
        requestThread = lib.FunctionNamed<PFN_ZovTestProt_RequestThread>("ZovTestProt_RequestThread");
        requestsRunning = lib.FunctionNamed<PFN_ZovTestProt_RequestsRunning>("ZovTestProt_RequestsRunning");
        EXPECT_TRUE(requestThread && requestsRunning);
    }
};

class ProtLayerTest : public VirtualBusTest {
protected:
    uint32_t OpenHandle(const char* library = "ZovTestProt") {
        uint32_t h = 0;
        EXPECT_EQ(layer.open(library, &h), 0u);
        if (h) handles_.push_back(h);
        return h;
    }
    void TearDown() override {
        for (uint32_t h : handles_) layer.close(h);
        VirtualBusTest::TearDown();
    }
    Layer layer;
    std::vector<uint32_t> handles_;
};

// A failed open keeps its handle open, with its number written, until the caller closes it; the
// handle takes no request meanwhile.
TEST_F(ProtLayerTest, AFailedOpenKeepsItsHandleUntilItIsClosed) {
    struct Case {
        const char* library;
        uint32_t result;
    };
    const Case cases[] = {
        {"/nonexistent/libZovTestProt.so", PROT_CANT_LOAD_SPECIFIC_PROTOCOL_DLL},  // only that folder
        {"C:\\protocols\\ZovTestProt.dll", PROT_CANT_LOAD_SPECIFIC_PROTOCOL_DLL},
        {"NoSuchProtocol.dll", PROT_CANT_LOAD_SPECIFIC_PROTOCOL_DLL},
        {"ZovTestProtNoClose", PROT_INTERFACEFUNCTION_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        uint32_t h = 99;
        EXPECT_EQ(layer.open(c.library, &h), c.result);
        EXPECT_EQ(h, 1u);
        uint8_t byte = 0x01;
        uint32_t length = 1;
        EXPECT_EQ(layer.service(h, 1, &byte, 1, &byte, &length, 10), PROT_HANDLE_NOT_OPENED_ERROR);
        EXPECT_EQ(layer.service(h, 0, &byte, 1, &byte, &length, 10), PROT_HANDLE_NOT_OPENED_ERROR);
        // The next open takes the next handle; the failed one is released by its close alone.
        const uint32_t next = OpenHandle("ZovTestProt.dll");
        EXPECT_EQ(next, 2u);
        EXPECT_EQ(layer.close(next), 0u);
        EXPECT_EQ(layer.close(h), 0u);
        EXPECT_EQ(layer.close(h), PROT_HANDLE_NOT_OPENED_ERROR);
        handles_.clear();
    }
    EXPECT_EQ(OpenHandle("ZovTestProt.dll"), 1u);
}

// The library is loaded with the name as the caller gave it: a path names the file there.
TEST_F(ProtLayerTest, ALibraryNamedWithAPathIsLoadedFromThere) {
    const std::filesystem::path folder = Zov::Platform::ExecutableFolder();
    for (const std::string& name :
         {(folder / "ZovTestProt.dll").string(), "../" + folder.filename().string() + "/ZovTestProt"}) {
        SCOPED_TRACE(name);
        uint32_t h = 0;
        EXPECT_EQ(layer.open(name.c_str(), &h), 0u);
        ASSERT_EQ(h, 1u);
        EXPECT_EQ(layer.close(h), 0u);
    }
}

TEST_F(ProtLayerTest, HandleNumbersAreCheckedBeforeAnything) {
    uint8_t byte = 0;
    uint32_t length = 1, id = 0;
    uint32_t opened = 0;
    EXPECT_EQ(layer.open(nullptr, &opened), PROT_NULLPOINTER_ERROR);
    EXPECT_EQ(layer.open("ZovTestProt", nullptr), PROT_NULLPOINTER_ERROR);
    EXPECT_EQ(layer.config(0, 6, 2, nullptr, nullptr), PROT_HANDLE_NOT_OPENED_ERROR);
    EXPECT_EQ(layer.config(257, 6, 2, nullptr, nullptr), PROT_HANDLE_OUT_OF_RANGE_ERROR);
    EXPECT_EQ(layer.config(5, 6, 2, nullptr, nullptr), PROT_INTERFACEFUNCTION_UNKNOWN);
    EXPECT_EQ(layer.service(1, 1, nullptr, 0, &byte, &length, 10), PROT_NULLPOINTER_ERROR);
    EXPECT_EQ(layer.service(0, 1, &byte, 1, &byte, &length, 10), PROT_HANDLE_OUT_OF_RANGE_ERROR);
    EXPECT_EQ(layer.service(257, 1, &byte, 1, &byte, &length, 10), PROT_HANDLE_OUT_OF_RANGE_ERROR);
    EXPECT_EQ(layer.service(7, 1, &byte, 1, &byte, &length, 10), PROT_HANDLE_NOT_OPENED_ERROR);
    EXPECT_EQ(layer.close(0), 0u);
    EXPECT_EQ(layer.close(257), PROT_HANDLE_OUT_OF_RANGE_ERROR);
    EXPECT_EQ(layer.close(7), PROT_HANDLE_NOT_OPENED_ERROR);
    EXPECT_EQ(layer.stopFilter(0, 1), PROT_INTERFACEFUNCTION_UNKNOWN);
    EXPECT_EQ(layer.stopFilter(257, 1), PROT_HANDLE_OUT_OF_RANGE_ERROR);
    EXPECT_EQ(layer.startFilter(0, 1, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0, &id), PROT_INTERFACEFUNCTION_UNKNOWN);
    uint32_t r = 0;
    layer.Fetch(0, &r);
    EXPECT_EQ(r, PROT_INTERFACEFUNCTION_UNKNOWN);
    layer.Fetch(257, &r);
    EXPECT_EQ(r, PROT_HANDLE_OUT_OF_RANGE_ERROR);
}

TEST_F(ProtLayerTest, RequestsAnswersAndFiltersPassThrough) {
    const uint32_t h = OpenHandle();
    ASSERT_EQ(layer.Script(h, "22F190 = 62F19041\n1003 = 7F1031 !"), 0u);
    EXPECT_EQ(layer.Request(h, {0x22, 0xF1, 0x90}, 500), 0u);
    uint32_t r = 0;
    EXPECT_EQ(layer.Fetch(h, &r), (std::vector<uint8_t>{0x62, 0xF1, 0x90, 0x41}));
    EXPECT_EQ(r, 0u);
    layer.Fetch(h, &r);
    EXPECT_EQ(r, 16u);
    EXPECT_EQ(layer.Request(h, {0x10, 0x03}, 500), TESTPROT_NEG_RESPONSE);
    EXPECT_EQ(layer.Request(h, {0x11}, 500), TESTPROT_NO_ANSWER);
    uint32_t id = 0;
    uint8_t mask[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(layer.startFilter(h, 1, mask, 4, 0, mask, 4, 0, nullptr, 0, 0, &id), 0u);
    EXPECT_EQ(layer.stopFilter(h, id), 0u);

    // A library with only the required functions: no responses, no filters.
    const uint32_t m = OpenHandle("ZovTestProtMinimal");
    layer.Fetch(m, &r);
    EXPECT_EQ(r, PROT_INTERFACEFUNCTION_UNKNOWN);
    EXPECT_EQ(layer.stopFilter(m, 1), PROT_INTERFACEFUNCTION_UNKNOWN);
}

// The threads of this process that run as a handle's worker (by the name the worker gives its
// thread first).
size_t RunningWorkers() {
    size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "ZovProtWorker") ++count;
    }
    return count;
}

// This thread, and the threads it starts, on one processor while the object lives.
class OneProcessor {
public:
    OneProcessor() {
        ok_ = sched_getaffinity(0, sizeof before_, &before_) == 0;
        int cpu = 0;
        while (ok_ && cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &before_)) ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ok_ = ok_ && cpu < CPU_SETSIZE && sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor() {
        if (ok_) sched_setaffinity(0, sizeof before_, &before_);
    }
    bool Ok() const { return ok_; }

private:
    cpu_set_t before_{};
    bool ok_ = false;
};

// An open returns once the handle's worker runs. The opener and the workers it starts share one
// processor, where a new worker runs before its opener goes on only when the open waits for it.
TEST_F(ProtLayerTest, AnOpenReturnsOnceItsWorkerRuns) {
    OneProcessor oneProcessor;
    ASSERT_TRUE(oneProcessor.Ok());
    const size_t before = RunningWorkers();
    for (size_t i = 1; i <= 8; ++i) {
        OpenHandle();
        EXPECT_EQ(RunningWorkers(), before + i);
    }
}

// The layer's trace, with its switch on: the lines it names, such as the time-out of a request,
// and none of its own for a library that does not load (the open's result says so). The switch
// is read at each open: a change takes effect with the next one.
TEST_F(ProtLayerTest, TheTraceHoldsTheLayersLines) {
    Zov::TestSupport::TempFolder folder("zovprot-trace");
    ::setenv("ZOV_TRACE_FILE", (folder / "trace.log").c_str(), 1);
    ::setenv("ZOV_REGISTRY", (folder / "registry").c_str(), 1);
    Zov::Platform::RegistryKey key;
    ASSERT_EQ(key.Create(Zov::Platform::Widen(Zov::Platform::kTraceKeyProtocolLayer)),
              Zov::Platform::RegistryStatus::Success);
    ASSERT_EQ(key.SetDword(u"TraceEnabled", 1), Zov::Platform::RegistryStatus::Success);
    uint32_t failed = 0;
    EXPECT_EQ(layer.open("NoSuchProtocol.dll", &failed), PROT_CANT_LOAD_SPECIFIC_PROTOCOL_DLL);
    EXPECT_EQ(layer.close(failed), 0u);
    nets_.push_back(21);
    const uint32_t h = OpenHandle();
    const uint32_t netBaud[2] = {21, 500000};
    ASSERT_EQ(layer.config(h, 6, kProtConfigNetBaudrate, const_cast<uint32_t*>(netBaud), nullptr), 0u);
    ASSERT_EQ(layer.Script(h, "01 = 41 @5000"), 0u);
    ASSERT_EQ(key.SetDword(u"TraceEnabled", 0), Zov::Platform::RegistryStatus::Success);
    EXPECT_EQ(layer.Request(h, {0x01}, 50), PROT_TIMEOUT_ERROR);  // traced: the switch of the open
    OpenHandle();                                                  // reads the switch off
    EXPECT_EQ(layer.Request(h, {0x01}, 50), PROT_TIMEOUT_ERROR);  // not traced
    ::unsetenv("ZOV_TRACE_FILE");
    ::unsetenv("ZOV_REGISTRY");
    EXPECT_EQ(folder.Read("trace.log"), "ZovProt.dll: Timeout Error 0x00050008\n");
}

TEST_F(ProtLayerTest, EveryRequestRunsOnItsHandlesWorker) {
    TestLibrary test;
    const uint32_t a = OpenHandle(), b = OpenHandle();
    for (uint32_t h : {a, b}) ASSERT_EQ(layer.Script(h, "01 = 41\n02 = 42 @50"), 0u);
    ASSERT_EQ(layer.Request(a, {0x01}, 500), 0u);
    const int64_t worker = test.requestThread(a);
    EXPECT_NE(worker, 0);
    EXPECT_NE(worker, int64_t(gettid()));
    // The same thread for every request of the handle, whoever calls and however long it takes.
    ASSERT_EQ(layer.Request(a, {0x02}, 500), 0u);
    EXPECT_EQ(test.requestThread(a), worker);
    auto other = std::async(std::launch::async,
                            [&] { return std::make_pair(layer.Request(a, {0x01}, 500), int64_t(gettid())); });
    const auto [otherResult, otherCaller] = other.get();
    EXPECT_EQ(otherResult, 0u);
    EXPECT_NE(test.requestThread(a), otherCaller);
    EXPECT_EQ(test.requestThread(a), worker);
    // Another handle has its own.
    ASSERT_EQ(layer.Request(b, {0x01}, 500), 0u);
    EXPECT_NE(test.requestThread(b), worker);
    EXPECT_NE(test.requestThread(b), int64_t(gettid()));
}

TEST_F(ProtLayerTest, ATimeOutWaitsForTheLibraryAndTheRetriggerKeepsARequestAlive) {
    TestLibrary test;
    struct Case {
        const char* what;
        const char* script;  // for request 01
        uint32_t timeoutMs;
        bool driverOpen;  // the handle's CAN driver access object holds a driver handle
        bool givesUp;     // the library ends its wait when the layer fires the retrigger event
        uint32_t result;
    };
    // The break of a driver read answers for an object without driver handle.
    const uint32_t breakWithoutHandle = 0x10000u + uint32_t(-Zov::CanDrv::kCanErrInvalidHandle);
    const Case cases[] = {
        {"gives up at the layer's retrigger event", "01 = 41 @5000", 100, true, true, PROT_TIMEOUT_ERROR},
        {"runs on after the time-out: the layer waits", "01 = 41 @400 ~", 100, true, false, PROT_TIMEOUT_ERROR},
        {"times out with no driver handle to break", "01 = 41 @5000", 100, false, true, breakWithoutHandle},
        {"sets the retrigger event every 100 ms for 1.2 s", "01 = 41 @1200 ^100", 500, true, false, 0},
        {"sets the retrigger event every 50 ms for 0.5 s", "01 = 41 @500 ^50", 200, true, false, 0},
    };
    nets_.push_back(21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t h = OpenHandle();
        if (c.driverOpen) {
            const uint32_t netBaud[2] = {21, 500000};
            ASSERT_EQ(layer.config(h, 6, kProtConfigNetBaudrate, const_cast<uint32_t*>(netBaud), nullptr), 0u);
        }
        ASSERT_EQ(layer.Script(h, c.script), 0u);
        uint32_t length = 99;
        const auto start = Clock::now();
        EXPECT_EQ(layer.Request(h, {0x01}, c.timeoutMs, 1, &length), c.result);
        if (c.givesUp) {
            EXPECT_LT(Clock::now() - start, 4s);  // the library's 5 s wait ended at the layer's event
        }
        if (c.result == 0) {
            uint32_t r = 0;
            EXPECT_EQ(layer.Fetch(h, &r), (std::vector<uint8_t>{0x41}));
        } else {
            EXPECT_EQ(length, 0u);
            EXPECT_EQ(test.requestsRunning(), 0u);  // back only when the library call was
        }
        EXPECT_EQ(layer.close(h), 0u);
        handles_.clear();
    }
}

// The caller (time-out 1000 ms) is held for 1500 ms while the library runs its request, as a
// stopped or overloaded process holds it. Woken after its deadline, it gives the library one more
// time-out to show its sign of life: a library that was held as well and signs again once it
// runs (10 ms after the caller) keeps the request; a silent one still ends it with the time-out.
// (The time-out leaves the test a second to hold the caller within its wait on a loaded machine.)
TEST_F(ProtLayerTest, ACallerHeldPastItsDeadlineWaitsForTheLibrarysSignOfLife) {
    TestLibrary test;
    struct Case {
        const char* what;
        const char* script;  // for request 01
        bool holdLibrary;
        uint32_t result;
    };
    const Case cases[] = {
        {"signs every 25 ms for 2500 ms, held with the caller", "01 = 41 @2500 ^25", true, 0},
        {"never signs, gives up at the layer's retrigger event", "01 = 41 @30000", false, PROT_TIMEOUT_ERROR},
    };
    Zov::TestSupport::ThreadHold hold;
    nets_.push_back(21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t h = OpenHandle();
        const uint32_t netBaud[2] = {21, 500000};  // a driver handle, whose reads the time-out breaks
        ASSERT_EQ(layer.config(h, 6, kProtConfigNetBaudrate, const_cast<uint32_t*>(netBaud), nullptr), 0u);
        ASSERT_EQ(layer.Script(h, c.script), 0u);
        std::atomic<pid_t> caller{0};
        uint32_t length = 99;
        auto request = std::async(std::launch::async, [&] {
            caller = pid_t(gettid());
            return layer.Request(h, {0x01}, 1000, 1, &length);
        });
        const auto until = Clock::now() + 5s;
        while ((test.requestsRunning() == 0 || test.requestThread(h) == 0 || caller == 0) && Clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(test.requestsRunning(), 1u);
        // Held once the caller waits for the library, not while it is still handing the request over.
        std::this_thread::sleep_for(30ms);
        std::vector<pid_t> held{caller.load()};
        if (c.holdLibrary) held.push_back(pid_t(test.requestThread(h)));
        EXPECT_TRUE(hold.Hold(held, 1500ms, 10ms));
        const auto start = Clock::now();
        EXPECT_EQ(request.get(), c.result);
        EXPECT_LT(Clock::now() - start, 4s);
        if (c.result == 0) {
            uint32_t r = 0;
            EXPECT_EQ(layer.Fetch(h, &r), (std::vector<uint8_t>{0x41}));
        } else {
            EXPECT_EQ(length, 0u);
        }
        EXPECT_EQ(layer.close(h), 0u);
        handles_.clear();
    }
}

TEST_F(ProtLayerTest, ABusyHandleRefusesRequestsAndCloseUntilItsRequestEnds) {
    const uint32_t h = OpenHandle();
    ASSERT_EQ(layer.Script(h, "01 = 41 @300 ^50\n02 = 42"), 0u);
    // The slow request (kept busy for 300 ms) and this thread's probes take turns until the
    // slow one holds the handle.
    auto slow = std::async(std::launch::async, [&] {
        uint32_t r;
        while ((r = layer.Request(h, {0x01}, 200)) == PROT_HANDLE_NOT_OPENED_ERROR) std::this_thread::sleep_for(1ms);
        return r;
    });
    const auto end = Clock::now() + 5s;
    uint32_t second = 0;
    while (Clock::now() < end && (second = layer.Request(h, {0x02}, 100)) == 0) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(second, PROT_HANDLE_NOT_OPENED_ERROR);        // waiting caller on a busy handle
    EXPECT_EQ(layer.Request(h, {0x02}, 100, 0), PROT_HANDLE_IS_BUSY);  // not waiting
    EXPECT_EQ(layer.close(h), PROT_HANDLE_IS_BUSY);
    EXPECT_EQ(slow.get(), 0u);
    EXPECT_EQ(layer.Request(h, {0x02}, 100), 0u);
}

TEST_F(ProtLayerTest, ARequestStartedWithoutWaitingGivesTheHandleBack) {
    const uint32_t h = OpenHandle();
    ASSERT_EQ(layer.Script(h, "01 = 41 @50\n02 = 42"), 0u);
    {
        std::vector<uint8_t> request{0x01};  // gone before the request ends: the layer copied it
        EXPECT_EQ(layer.Request(h, request, 500, 0), PROT_HANDLE_IS_BUSY);
    }
    uint32_t r = PROT_HANDLE_NOT_OPENED_ERROR;
    const auto end = Clock::now() + 5s;
    while (Clock::now() < end && (r = layer.Request(h, {0x02}, 100)) == PROT_HANDLE_NOT_OPENED_ERROR)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(layer.close(h), 0u);
    handles_.clear();
}

TEST_F(ProtLayerTest, The257thOpenFindsNoHandle) {
    for (uint32_t i = 1; i <= kProtHandleCount; ++i) ASSERT_EQ(OpenHandle("ZovTestProtMinimal"), i);
    uint32_t h = 0;
    EXPECT_EQ(layer.open("ZovTestProtMinimal", &h), PROT_NO_FREE_HANDLE_ERROR);
    EXPECT_EQ(layer.close(100), 0u);
    EXPECT_EQ(layer.open("ZovTestProtMinimal", &h), 0u);
    EXPECT_EQ(h, 100u);
}

TEST_F(ProtLayerTest, ABlockedBusReadIsBrokenAtTheTimeOut) {
    nets_.push_back(21);
    const uint32_t h = OpenHandle();
    const uint32_t netBaud[2] = {21, 500000};
    ASSERT_EQ(layer.config(h, 6, kProtConfigNetBaudrate, const_cast<uint32_t*>(netBaud), nullptr), 0u);
    const uint32_t ids[2] = {0x7E0, 0x7E8};
    ASSERT_EQ(layer.config(h, 6, kTestProtConfigBusIds, const_cast<uint32_t*>(ids), nullptr), 0u);
    // The library reads the bus far longer than the request may take, so only the layer's break
    // can end the read at the request's time-out.
    const uint32_t busReadMs = 10000;
    ASSERT_EQ(layer.config(h, 6, kTestProtConfigBusReadMs, const_cast<uint32_t*>(&busReadMs), nullptr), 0u);
    CZovCanDrvApi& ecu = Open(21, 0, 2000);
    // Nobody answers the first request: the library's driver read (10 s) is broken.
    const auto start = Clock::now();
    EXPECT_EQ(layer.Request(h, {0x3E, 0x00}, 200), PROT_TIMEOUT_ERROR);
    EXPECT_LT(Clock::now() - start, 5s);
    // The retrigger event the layer fired at that time-out, which the broken read never took,
    // does not cut the next request's wait short.
    ASSERT_EQ(layer.Script(h, "01 = 41 @20"), 0u);
    EXPECT_EQ(layer.Request(h, {0x01}, 2000), 0u);
    uint32_t r = 0;
    EXPECT_EQ(layer.Fetch(h, &r), (std::vector<uint8_t>{0x41}));
    // An ECU that answers the next request (the frame of the first one is dropped).
    ASSERT_EQ(ecu.canClearBuffer(), 0u);
    auto answerer = std::async(std::launch::async, [&] {
        CMSG in[4];
        int32_t n = 4;
        if (ecu.canRead(in, &n) != 0) return false;
        for (int32_t i = 0; i < n; ++i)
            if (in[i].id == 0x7E0) return SendOne(ecu, Frame(0x7E8, {0x7E, 0x00})) == 0;
        return false;
    });
    EXPECT_EQ(layer.Request(h, {0x3E, 0x00}, 2000), 0u);
    answerer.get();
    EXPECT_EQ(layer.Fetch(h, &r), (std::vector<uint8_t>{0x7E, 0x00}));
}


class ProtLayerUnloadTest : public VirtualBusTest {};

// The handle of the file or the database protocol library, known by its file name in any case
// (after the name's last backslash), has its access object offline: the library is served
// without a driver. Under any other name, "ZovFile1" as well, the handle has the driver. The test
// library stands in for the file protocol library as "libZovFile1.so" beside a copy of the layer.
TEST_F(ProtLayerUnloadTest, TheFileAndDatabaseLibrariesAreServedWithoutADriver) {
    Zov::TestSupport::TempFolder folder("zovprot-offline");
    std::filesystem::copy_file(LibraryBesideTheProgram("ZovProt.dll"), folder / "libZovProt.so");
    std::filesystem::copy_file(LibraryBesideTheProgram("ZovTestProt.dll"), folder / "libZovFile1.so");
    Layer layer(folder.Path());
    CZovCanDrvApi& ecu = Open(22);
    const struct {
        const char* name;
        bool offline;
    } cases[] = {{"ZOVFILE1.DLL", true}, {"zovfile1.dll", true}, {"ZovFile1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t h = 0;
        ASSERT_EQ(layer.open(c.name, &h), 0u);
        const uint32_t netBaud[2] = {22, 500000};
        EXPECT_EQ(layer.config(h, 6, kProtConfigNetBaudrate, const_cast<uint32_t*>(netBaud), nullptr), 0u);
        const uint32_t ids[2] = {0x7E0, 0x7E8};
        ASSERT_EQ(layer.config(h, 6, kTestProtConfigBusIds, const_cast<uint32_t*>(ids), nullptr), 0u);
        const uint32_t busReadMs = 50;
        ASSERT_EQ(layer.config(h, 6, kTestProtConfigBusReadMs, const_cast<uint32_t*>(&busReadMs), nullptr), 0u);
        ASSERT_EQ(ecu.canClearBuffer(), 0u);
        const uint32_t result = layer.Request(h, {0x3E, 0x00}, 5000);
        CMSG frame{};
        int32_t n = 1;
        ASSERT_EQ(ecu.canSetTimeout(0, c.offline ? 50 : 2000), 0u);
        const bool onTheBus = ecu.canRead(&frame, &n) == 0 && n == 1 && frame.id == 0x7E0;
        if (c.offline) {
            EXPECT_EQ(result, TESTPROT_NOT_CONNECTED);  // no driver handle to send with
            EXPECT_FALSE(onTheBus);
        } else {
            EXPECT_EQ(result, TESTPROT_TIMEOUT);  // sent; nobody answers
            EXPECT_TRUE(onTheBus);
        }
        EXPECT_EQ(layer.close(h), 0u);
    }
}

// The layer unloaded with handles still open (a program that ends without closing them), one of
// them running a request that nobody waits for: every worker has ended before the layer's code
// is gone.
TEST_F(ProtLayerUnloadTest, UnloadingTheLayerEndsTheWorkersOfHandlesLeftOpen) {
    const std::filesystem::path file = LibraryBesideTheProgram("ZovProt.dll");
    ASSERT_FALSE(IsLibraryLoaded(file)) << "the layer is held by another part of this program";
    const size_t before = RunningWorkers();
    {
        Layer layer;
        uint32_t handles[3] = {};
        for (uint32_t& h : handles) ASSERT_EQ(layer.open("ZovTestProt", &h), 0u);
        ASSERT_EQ(layer.Script(handles[0], "01 = 41 @200"), 0u);
        EXPECT_EQ(layer.Request(handles[0], {0x01}, 1000, 0), PROT_HANDLE_IS_BUSY);
        EXPECT_EQ(RunningWorkers(), before + 3);
        ASSERT_TRUE(IsLibraryLoaded(file));
    }
    EXPECT_FALSE(IsLibraryLoaded(file));
    EXPECT_EQ(RunningWorkers(), before);
}

// The ISO 15765 and J1939 libraries connected to a net (their receive sides and shared tables
// set up by the connect) go with their handle's close, and with the layer when the handle was
// left open: each ends what the connect started before its code is gone.
TEST_F(ProtLayerUnloadTest, BusLibrariesConnectedToANetUnloadWithTheirHandleOrTheLayer) {
    const struct {
        const char* library;
        uint32_t protocolId;
        uint32_t net;
    } cases[] = {{"Zov15765", 6, 24}, {"ZovJ1939", Zov::J2534::PROTOCOL_J1939, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        const std::filesystem::path file = LibraryBesideTheProgram(c.library);
        const bool loadedBefore = IsLibraryLoaded(file);
        nets_.push_back(c.net);
        const uint32_t netBaud[2] = {c.net, 250000};
        for (const bool leftOpen : {false, true}) {
            SCOPED_TRACE(leftOpen ? "left open" : "closed");
            {
                Layer layer;
                uint32_t h = 0;
                ASSERT_EQ(layer.open(c.library, &h), 0u);
                EXPECT_EQ(layer.config(h, c.protocolId, kProtConfigNetBaudrate, const_cast<uint32_t*>(netBaud),
                                       nullptr), 0u);
                EXPECT_TRUE(IsLibraryLoaded(file));
                if (!leftOpen) {
                    EXPECT_EQ(layer.close(h), 0u);
                    EXPECT_TRUE(loadedBefore || !IsLibraryLoaded(file));
                }
            }
            EXPECT_TRUE(loadedBefore || !IsLibraryLoaded(file));
        }
    }
}

}  // namespace
