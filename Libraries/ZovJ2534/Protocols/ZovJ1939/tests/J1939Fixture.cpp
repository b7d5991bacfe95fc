/*
 * Puts simulated nodes and testers on one virtual net and turns calls on the loaded library into
 * short helpers. SetUp names a domain after the process id, StartNode and Open bring up the two
 * sides, and Request, Filter and Response then work through the handle. cans_ and handles_ grow
 * together, so one index finds a handle and its access object. TearDown closes the handles while
 * those objects still exist.
 */
#include "J1939Fixture.h"

#include "Zov/J2534/CanDrvApiCodes.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/SharedMemory.h"

#include <unistd.h>

namespace J1939Test {
namespace {

// The library's shared objects carry this process's domain and are removed at its end.
class SharedNamesRemoval : public ::testing::Environment {
public:
    // The suffix is a dot and the domain that SetUp builds; both must change together, or the
    // objects stay behind.
    void TearDown() override {
        const std::string suffix = ".j1939test" + std::to_string(getpid());
        Zov::Platform::SharedMemory::Remove("shm", "Global\\ZOV_J2534_SAEJ1939_GLOBAL_SHMEM_V2" + suffix);
        Zov::Platform::NamedMutex::Remove("ZOV_J2534_SAEJ1939_GLOBAL_MUTEX" + suffix);
        Zov::Platform::NamedMutex::Remove("ZOV_J2534_SAEJ1939_SHAREDSOURCEADDRESS" + suffix);
    }
};
[[maybe_unused]] const auto* const kRemoval = ::testing::AddGlobalTestEnvironment(new SharedNamesRemoval);

}  // namespace

Record::Record() {
    bytes[0] = 1;     // claim the tester's address
    bytes[3] = 6;
    bytes[4] = 0xF9;  // preferred address 249
    bytes[13] = 0x00; // the node
    bytes[22] = 16;
    Set32(24, 8).Set32(28, 20).Set32(32, 400).Set32(36, 600);
    Set32(72, 1).Set32(76, 1);
    bytes[80] = 7;
}

// Stores little-endian without a bounds check, so `at + 4` must not pass the record's 88 bytes.
Record& Record::Set32(size_t at, uint32_t v) {
    Zov::Platform::StoreLE32(bytes.data() + at, v);
    return *this;
}

Record& Record::Name(size_t at, uint64_t v) {
    Zov::Platform::StoreLE64(bytes.data() + at, v);
    return *this;
}

uint32_t TesterCan::canSetTimeout(uint32_t type, int32_t time) {
    if (type == 0) {
        std::lock_guard lock(lock_);
        receiveTimeouts_.push_back(time);
    }
    return CZovCanDrvApi::canSetTimeout(type, time);
}

uint32_t TesterCan::canSend(CMSG* frames, int32_t* count) {
    // Only a lone frame is looked at. Identifier 0x1CEB00F9, shifted and masked, gives 0xEB00
    // whatever its priority, destination and source.
    const bool dataTransfer = frames && count && *count == 1 && ((frames->id >> 8) & 0xFF00) == 0xEB00;
    // Packet numbers start at 1, so 0 can stand for no refusal.
    if (dataTransfer && refusedPacket_ != 0 && frames->data[0] == refusedPacket_) {
        *count = 0;
        return KVADRALIB_TX_TIMEOUT;
    }
    return CZovCanDrvApi::canSend(frames, count);
}

std::vector<int32_t> TesterCan::ReceiveTimeouts() const {
    std::lock_guard lock(lock_);
    return receiveTimeouts_;
}

Bytes Pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    // The low byte of i * 7 repeats every 256 bytes; adding i / 256 shifts each block, so swapped
    // blocks show. With seed 3, byte 0 is 3 and byte 256 is 4.
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + seed + i / 256);
    return b;
}

void J1939Fixture::SetUp() {
    domain_ = "j1939test" + std::to_string(getpid());
    setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
    unsetenv("ZOV_CANDRV_BIT_TIMING");
    ASSERT_NE(lib_.config, nullptr) << "the J1939 library cannot be loaded: " << lib_.LoadError();
    ASSERT_NE(lib_.stopFilter, nullptr);
}

void J1939Fixture::TearDown() {
    for (size_t i = 0; i < handles_.size(); ++i) lib_.close(handles_[i], cans_[i].get());
    nodes_.clear();
    cans_.clear();
    // The shared segments go last, once the nodes have stopped their threads and the access
    // objects are gone.
    Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net" + std::to_string(kNet));
    Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".couplings");
}

J1939Sim::Node& J1939Fixture::StartNode(J1939Sim::NodeOptions options) {
    options.net = kNet;
    options.baudIndex = 2;
    // Held by pointer, so references returned earlier stay valid when the vector grows.
    nodes_.push_back(std::make_unique<J1939Sim::Node>(options));
    std::string error;
    EXPECT_TRUE(nodes_.back()->Start(error)) << error;
    return *nodes_.back();
}

uint32_t J1939Fixture::Open(uint32_t handle, const Record& record, IZovCanDrvApi** can) {
    // Both lists are filled before the first step that can fail, so their indexes stay paired and
    // TearDown closes the handle even after an error.
    cans_.push_back(std::make_unique<TesterCan>());
    handles_.push_back(handle);
    CZovCanDrvApi& api = *cans_.back();
    if (uint32_t r = api.LoadDriver()) return r;
    if (can) *can = &api;
    uint32_t connect[2] = {kNet, 500000};
    if (uint32_t r = lib_.config(handle, 0x10001, kProtConfigNetBaudrate, connect, nullptr, &api)) return r;
    Record copy = record;
    return lib_.config(handle, 0x10001, 0x20009, copy.bytes.data(), nullptr, &api);
}

uint32_t J1939Fixture::Request(uint32_t handle, uint32_t pgn, uint8_t priority, uint8_t source, uint8_t destination,
                               const Bytes& data) {
    // The header is six bytes, the group lowest byte first: 0x1F805 becomes 05 F8 01, then
    // priority, source and destination.
    Bytes request{uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16), priority, source, destination};
    request.insert(request.end(), data.begin(), data.end());
    uint8_t answer[16];
    uint32_t length = sizeof answer;
    IZovCanDrvApi* can = nullptr;
    for (size_t i = 0; i < handles_.size(); ++i)
        if (handles_[i] == handle) can = cans_[i].get();
    return lib_.request(handle, request.data(), uint32_t(request.size()), answer, &length, can, &retrigger_, 1000);
}

TesterCan& J1939Fixture::CanOf(uint32_t handle) {
    for (size_t i = 0; i < handles_.size(); ++i)
        if (handles_[i] == handle) return *cans_[i];
    ADD_FAILURE() << "handle " << handle << " was not opened";
    return *cans_.at(0);
}

uint32_t J1939Fixture::Response(uint32_t handle, uint32_t timeoutMs, Bytes& message) {
    Bytes data(kProtResponseCapacity);
    // The stamp starts at 5 so that the check for 0 proves the library wrote it. Results 0 and 18
    // hand over data; after any other the message is empty.
    uint32_t size = 0, status = 7, extra = 0, stamp = 5;
    const uint32_t r = lib_.response(handle, 0, 0, data.data(), &size, &status, &extra, &stamp, timeoutMs, nullptr);
    message.clear();
    if (r == 0 || r == 18) {
        EXPECT_EQ(extra, size);
        EXPECT_EQ(stamp, 0u);
        message.assign(data.begin(), data.begin() + size);
    }
    return r;
}

uint32_t J1939Fixture::Filter(uint32_t handle, const Bytes& mask, const Bytes& pattern, uint32_t* id) {
    uint32_t filterId = 0;
    Bytes m = mask, p = pattern;
    const uint32_t r = lib_.startFilter(handle, 1, m.data(), uint32_t(m.size()), 0, p.data(), uint32_t(p.size()), 0,
                                        nullptr, 0, 0, &filterId, nullptr);
    if (id) *id = filterId;
    return r;
}

uint32_t J1939Fixture::FilterPgn(uint32_t handle, uint32_t pgn) {
    // Mask bytes of 0 leave priority, source and destination out of the comparison.
    return Filter(handle, {0xFF, 0xFF, 0xFF, 0, 0, 0}, {uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16), 0, 0, 0});
}

}  // namespace J1939Test
