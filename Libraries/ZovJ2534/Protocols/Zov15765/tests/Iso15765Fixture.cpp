/*
 * Backs the transport tests with the real library, driver access and simulator, plus two access
 * objects that observe or feed the driver calls. A test's SetUp loads the library and a default
 * access object. UseLoggingCan may then swap in the logging one, which has to happen before
 * Connect, because the library is handed whatever can_ holds at each call. Request sends one PDU
 * and fetches its answer separately through FetchAnswer, so result code and answer can be checked
 * independently.
 */
#include "Iso15765Fixture.h"

#include "Zov/TestSupport/RunQueueWait.h"

#include <cstdio>

namespace Iso15765Test {

// Only spaces are skipped, and a digit left without a partner is dropped: "7F 22 3" gives 7F 22. A
// pair that does not start with a hex digit makes std::stoul throw.
Bytes Hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

template <class Make>
uint32_t LoggingCan::Note(Call call, Make&& make) {
    // The waits are read outside the times, so that those hold the reads.
    call.waitedWhenMade = Zov::TestSupport::RunQueueWait().value_or(std::chrono::nanoseconds(0));
    call.made = std::chrono::steady_clock::now();
    const uint32_t result = make();
    call.returned = std::chrono::steady_clock::now();
    call.waitedWhenReturned = Zov::TestSupport::RunQueueWait().value_or(std::chrono::nanoseconds(0));
    // Appended only after the call has returned, and without a lock, so the logged calls must not
    // overlap across threads.
    log_.push_back(call);
    return result;
}

uint32_t LoggingCan::canSend(CMSG* frames, int32_t* count) {
    // The entry is built before the driver runs, so it holds the count asked for even if the
    // driver changes *count. At least one frame must be present, since frames[0] is read
    // unconditionally.
    return Note({Kind::kSend, *count, frames[0].data[0]}, [&] { return CZovCanDrvApi::canSend(frames, count); });
}

uint32_t LoggingCan::canWrite(CMSG* frames, int32_t* count) {
    return Note({Kind::kWrite, *count, frames[0].data[0]}, [&] { return CZovCanDrvApi::canWrite(frames, count); });
}

uint32_t LoggingCan::canSetTxDelay(int32_t delayMs) {
    return Note({Kind::kTxDelay, 0, 0, uint32_t(delayMs)}, [&] {
        // A forced failure is still logged, so a test sees the attempt as well as the code it got.
        return separationFailure_ ? separationFailure_ : CZovCanDrvApi::canSetTxDelay(delayMs);
    });
}

uint32_t LoggingCan::canInstruction(const uint32_t* record) {
    // Instruction 183, item 5: the interface's own transport switched on or off.
    if (record && record[0] == 183 && record[1] == 5)
        return Note({Kind::kTransportSwitch, 0, 0, record[2]}, [&] { return CZovCanDrvApi::canInstruction(record); });
    // Other instructions, and a null record, reach the driver unlogged and are untouched by
    // separationFailure_.
    if (!record || record[0] != kCanInstructionStmin) return CZovCanDrvApi::canInstruction(record);
    return Note({Kind::kStminInstruction, 0, 0, record[2], record[3]}, [&] {
        return separationFailure_ ? separationFailure_ : CZovCanDrvApi::canInstruction(record);
    });
}

uint32_t LoggingCan::canClose() {
    return Note({Kind::kClose}, [&] { return CZovCanDrvApi::canClose(); });
}

std::vector<LoggingCan::Call> LoggingCan::FrameCalls() const {
    std::vector<Call> calls;
    for (const Call& c : log_)
        if (c.kind == Kind::kSend || c.kind == Kind::kWrite) calls.push_back(c);
    return calls;
}

std::vector<std::string> LoggingCan::Steps() const {
    std::vector<std::string> steps;
    // The longest step, "stmin" with two ten-digit values, takes 27 characters and the terminator.
    char text[32];
    for (const Call& c : log_) {
        switch (c.kind) {
            case Kind::kSend: std::snprintf(text, sizeof text, "send %02X", c.pci); break;
            case Kind::kWrite: std::snprintf(text, sizeof text, "write %02X", c.pci); break;
            case Kind::kTxDelay: std::snprintf(text, sizeof text, "delay %u", c.value); break;
            case Kind::kStminInstruction: std::snprintf(text, sizeof text, "stmin %u %u", c.value, c.second); break;
            case Kind::kTransportSwitch: std::snprintf(text, sizeof text, "transport %s", c.value ? "on" : "off"); break;
            case Kind::kClose: std::snprintf(text, sizeof text, "close"); break;
        }
        steps.emplace_back(text);
    }
    return steps;
}

uint32_t ScriptedReadCan::canRead(CMSG* out, int32_t* count) {
    // Noted for every read, including those passed on to the driver.
    if (watched) {
        watchedSetAtRead.push_back(watched->IsSet());
        watched->Reset();
    }
    // With no room in the caller's array the scripted frame stays queued for a later read.
    if (frames.empty() || *count < 1) return CZovCanDrvApi::canRead(out, count);
    out[0] = frames.front();
    frames.pop_front();
    *count = 1;
    return 0;
}

LoggingCan& Iso15765Fixture::UseLoggingCan() {
    auto logging = std::make_unique<LoggingCan>();
    EXPECT_EQ(logging->LoadDriver(), 0u);
    // Moving the unique_ptr leaves the object where it is, so this reference holds until can_ is
    // replaced or reset.
    LoggingCan& log = *logging;
    can_ = std::move(logging);
    return log;
}

void Iso15765Fixture::SetUp() {
    // The process id keeps test processes running at the same time on separate nets.
    domain_ = "iso15765test" + std::to_string(getpid());
    setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
    unsetenv("ZOV_CANDRV_BIT_TIMING");
    ASSERT_NE(lib_.config, nullptr) << "the ISO 15765 library cannot be loaded: " << lib_.LoadError();
    ASSERT_NE(lib_.response, nullptr);
    can_ = std::make_unique<CZovCanDrvApi>();
    ASSERT_EQ(can_->LoadDriver(), 0u);
}

void Iso15765Fixture::TearDown() {
    // The library's handle is closed while its access object still exists. can_ is null if SetUp
    // stopped early, as TearDown runs even then.
    if (lib_.close && can_) lib_.close(kHandle, can_.get());
    ecu_.reset();
    can_.reset();
    Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net" + std::to_string(net_));
    Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".couplings");
}

void Iso15765Fixture::StartEcu(const std::string& table) {
    std::string error;
    auto parsed = Zov::EcuSim::ParseTable(table, error);
    ASSERT_TRUE(parsed) << error;
    // Overrides any net from the table, so that simulator and library meet on the same one.
    parsed->settings.net = net_;
    ecu_ = std::make_unique<Zov::EcuSim::Simulator>(std::move(*parsed));
    ASSERT_TRUE(ecu_->Start(error)) << error;
}

uint32_t Iso15765Fixture::SetConfig(std::vector<SConfig> records) {
    SConfigList list{uint32_t(records.size()), records.data()};
    return lib_.config(kHandle, 6, kProtConfigSetConfig, &list, nullptr, can_.get());
}

uint32_t Iso15765Fixture::Connect(std::vector<SConfig> extra) {
    uint32_t record[2] = {net_, 500000};
    if (uint32_t r = lib_.config(kHandle, 6, kProtConfigNetBaudrate, record, nullptr, can_.get())) return r;
    // The layer adapts the driver's receive time-out to each request; tests choose it.
    can_->canSetTimeout(0, p2Ms_);
    std::vector<SConfig> records{{0x10001, 0x7E0}, {0x10002, 0x7E8}};
    // Extras follow the defaults, so a test can give 0x10001 again with its own identifier, as the
    // 29-bit case does.
    records.insert(records.end(), extra.begin(), extra.end());
    return SetConfig(records);
}

uint32_t Iso15765Fixture::Request(const Bytes& pdu, Bytes& answer, int address, uint32_t requestId,
                                  uint32_t timeoutMs) {
    // The identifier leads, high byte first: 0x7E0 becomes 00 00 07 E0.
    Bytes request{uint8_t(requestId >> 24), uint8_t(requestId >> 16), uint8_t(requestId >> 8), uint8_t(requestId)};
    if (address >= 0) request.push_back(uint8_t(address));
    request.insert(request.end(), pdu.begin(), pdu.end());
    Bytes unused(kProtResponseCapacity);
    uint32_t length = 0;
    const uint32_t result = lib_.request(kHandle, request.data(), uint32_t(request.size()), unused.data(), &length,
                                         can_.get(), &retrigger_, timeoutMs);
    answer = FetchAnswer(lib_, kHandle, can_.get());
    return result;
}

Bytes FetchAnswer(const Library& lib, uint32_t handle, IZovCanDrvApi* can, uint32_t* stamp) {
    Bytes data(kProtResponseCapacity);
    uint32_t size = 0, status = 0, extra = 0, time = 0;
    const uint32_t r = lib.response(handle, 0, 0, data.data(), &size, &status, &extra, &time, 0, can);
    if (stamp) *stamp = time;
    // No answer to fetch is a normal outcome here, so it returns before the check that would fail
    // the test.
    if (r == Zov::Iso15765::kNullParameter) return {};
    EXPECT_EQ(r, 0u);
    data.resize(r == 0 ? size : 0);
    return data;
}

}  // namespace Iso15765Test
