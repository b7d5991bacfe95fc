// The flash library's UDS client and its ISO 15765-2 transport against an ECU that answers with
// any frames: single, first and consecutive frames in any order, flow control (wait, overflow)
// while a request goes out, negative answers, responses pending, answers to other services,
// frames of other nodes, address claims and requests for them between them. Every operation
// ends in a result code; what it reads out of an answer stays within the caller's buffer
// (buffers are exactly as large as the caller says, so the address sanitizer sees any byte
// beyond).
//
// The ECU is the host's four CAN functions of the library: each diagnostic frame the client
// sends lets the next group of frames of the input onto the bus, and the send returns once the
// channel's receive thread has taken them all, so the client never waits for a frame that is on
// its way and its times can be a millisecond: a time-out means the ECU said nothing more. When
// the input has no group left, the client's next wait is aborted.
//
// Input: a byte of settings (bit 0 block length correction, bit 1 padding), the number of
// operations less one (low 2 bits), per operation 3 bytes (which one, two parameters), then
// groups: a count of frames and per frame 10 bytes (its kind: bits 0-2 from the ECU physically
// or functionally addressed, its address claim, a request for address claims, to another node,
// from another node, an echo; bit 7 sent from the client's own address; then the length and
// 8 data bytes).

#include "CanChannel.h"
#include "Iso14229.h"

#include "Zov/CanDrv/ZovCanDrv.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

using namespace Zov::UdsDownload;
using namespace std::chrono_literals;

constexpr uint8_t kFuzzEcuAddress = 0x10;
constexpr uint8_t kFuzzOwnAddress = 0xF1;
constexpr uint64_t kFuzzOwnName = 0x8000000000001234ull;
constexpr size_t kEcuFrameBytes = 10;
constexpr uint32_t kFuzzTimeMs = 1;

// The bus as the channel sees it through the host's functions. Guarded by `mutex`: the receive
// thread reads and sends claims, the client's thread sends its frames.
struct FuzzBus {
    std::mutex mutex;
    std::condition_variable added;  // frames on the bus
    std::condition_variable taken;  // the receive thread has handled every frame
    std::deque<CMSG> frames;
    bool handling = false;  // the receive thread handles the frame it read last
    const uint8_t* groups = nullptr;  // the rest of the input
    size_t groupsLeft = 0;
    CISO14229* client = nullptr;

    // Mutex held. The next group of frames onto the bus; false when the input has none.
    bool ReleaseGroupLocked(uint8_t ownAddress) {
        if (groupsLeft == 0) return false;
        const size_t count = groups[0];
        ++groups;
        --groupsLeft;
        for (size_t i = 0; i < count && groupsLeft >= kEcuFrameBytes; ++i) {
            const uint8_t* f = groups;
            groups += kEcuFrameBytes;
            groupsLeft -= kEcuFrameBytes;
            CMSG m{};
            m.flags = Zov::CanDrv::kCanMsgExtended;
            m.len = f[1];
            std::memcpy(m.data, f + 2, 8);
            uint8_t type = kTypePhysical, target = ownAddress, source = kFuzzEcuAddress;
            switch (f[0] & 7) {
                case 0: case 1: break;
                case 2: type = kTypeFunctional; target = kGlobalAddress; break;
                case 3: type = kTypeAddressClaim; target = kGlobalAddress; break;
                case 4: type = kTypeRequest; target = kGlobalAddress; break;
                case 5: target = uint8_t(ownAddress + 1); break;
                case 6: source = 0x20; break;
                case 7: m.flags = 0x81; break;
            }
            if (f[0] & 0x80) source = ownAddress;  // a node that claims (or uses) the client's address
            // A flow control's separation time is a real wait of the sender: kept to 0 or 1 ms.
            if (IsDiagnosticType(type) && (m.data[0] >> 4) == 3) m.data[2] = (m.data[2] & 1) ? 0xF1 : 0;
            m.id = MakeId(0x18000000u, type, target, source);
            frames.push_back(m);
        }
        added.notify_all();
        return true;
    }
};

FuzzBus gBus;

int32_t FuzzOpen(uint32_t* handle, uint32_t, uint32_t) {
    *handle = 1;
    return 0;
}
int32_t FuzzClose(uint32_t) { return 0; }
int32_t FuzzRead(uint32_t, CMSG* message) {
    std::unique_lock lock(gBus.mutex);
    // Reading again: the frame before has been handled.
    gBus.handling = false;
    if (gBus.frames.empty()) gBus.taken.notify_all();
    if (!gBus.added.wait_for(lock, 5ms, [] { return !gBus.frames.empty(); })) return 1;
    *message = gBus.frames.front();
    gBus.frames.pop_front();
    gBus.handling = true;
    return 0;
}
int32_t FuzzWrite(uint32_t, const CMSG* message) {
    if (message->len > 8) std::abort();
    if (!IsDiagnosticType(IdType(message->id))) return 0;  // the channel's address claims
    std::unique_lock lock(gBus.mutex);
    if (!gBus.ReleaseGroupLocked(IdSource(message->id))) {
        // Nothing more will come: the client's next wait ends at once.
        if (gBus.client) gBus.client->RequestAbort();
        return 0;
    }
    // Bounded: a receive thread that does not come back is a finding of its own (a hang).
    if (!gBus.taken.wait_for(lock, 10s, [] { return gBus.frames.empty() && !gBus.handling; })) std::abort();
    return 0;
}

CCanChannel& FuzzChannel() {
    static CanAccess access = [] {
        CanAccess a;
        a.callbacks = CanCallbacks{FuzzOpen, FuzzClose, FuzzRead, FuzzWrite};
        return a;
    }();
    static CCanChannel channel(access, CanChannelTimings{0ms, 0ms});
    static const bool opened = [] {
        channel.SetOwnIdentity(kFuzzOwnName, kFuzzOwnAddress);
        if (channel.Open(1, 500000) != 0) std::abort();
        channel.SetFilterMask(0);
        channel.SetAcceptAll(true);
        // The client's sends wait for the own address claim only a few milliseconds.
        if (!channel.WaitClaimDone(std::chrono::steady_clock::now() + 10s, nullptr)) std::abort();
        return true;
    }();
    (void)opened;
    return channel;
}

void FastTimes(CISO14229& client) {
    client.SetP2(kFuzzTimeMs);
    client.SetP2Star(kFuzzTimeMs);
    client.SetFunctionalTimeout(kFuzzTimeMs);
    TransportLimits limits;
    limits.frameSend = limits.flowControl = limits.flowControlSend = limits.consecutiveFrame =
        std::chrono::milliseconds(kFuzzTimeMs);
    limits.flowControlWaits = 4;
    client.CISO15765::SetLimits(limits);
    client.SetLimits(UdsClientLimits{8, std::chrono::milliseconds(50)});
}

bool IsResult(int r) { return r >= 0 && r <= 255; }

// One operation; aborts when a result or what it read breaks the client's promises.
void RunOperation(CISO14229& client, const uint8_t* op) {
    const uint8_t a = op[1], b = op[2];
    std::vector<uint8_t> bytes(size_t(b % 24), 0x5A);
    int r = 0;
    switch (op[0] % 12) {
        case 0: {
            uint16_t p2 = 0, p2Star = 0;
            r = client.DiagnosticSessionControl(a, &p2, &p2Star, (b & 1) != 0);
            FastTimes(client);  // the answer's times are real waits
            break;
        }
        case 1: {
            uint8_t value[4] = {1, 2, 3, 4};
            r = client.SecurityAccess(a, value);
            break;
        }
        case 2: {
            std::vector<uint8_t> buffer(a);
            uint32_t length = a;
            r = client.ReadDataByIdentifier(0xF190, buffer.empty() ? nullptr : buffer.data(), &length);
            if (r == kUdsOk && length > a) std::abort();
            break;
        }
        case 3: r = client.WriteDataByIdentifier(0xF199, bytes.data(), uint32_t(bytes.size())); break;
        case 4: {
            std::vector<uint8_t> data(std::max<size_t>(a, bytes.size()), 0x11);
            uint32_t length = uint32_t(data.size());
            r = client.RoutineControlStart(uint16_t(0xFF00 + (b & 1)), data.data(), uint32_t(bytes.size()), &length);
            if (r == kUdsOk && length > data.size()) std::abort();
            break;
        }
        case 5: {
            std::vector<uint8_t> reply(a);
            uint32_t length = a;
            r = client.RoutineControl(uint8_t(b), 0x0202, bytes.data(), uint32_t(bytes.size()),
                                      reply.empty() ? nullptr : reply.data(), &length);
            if (r == kUdsOk && length > a) std::abort();
            break;
        }
        case 6: {
            uint32_t maxBlock = 0;
            client.SetBlockLengthCorrection((a & 1) != 0);
            r = client.RequestDownload(0x1000, 0x100, &maxBlock);
            break;
        }
        case 7: r = client.TransferDataToEcu(a, bytes.data(), uint32_t(bytes.size())); break;
        case 8: {
            std::vector<uint8_t> data(a);
            uint32_t length = a;
            r = client.TransferDataFromEcu(b, data.empty() ? nullptr : data.data(), &length);
            if (r == kUdsOk && length > a) std::abort();
            break;
        }
        case 9: r = client.RequestTransferExit(); break;
        case 10: {
            uint64_t uncompressed = 0x1000, compressed = 0x800;
            uint32_t maxBlock = 0;
            const uint8_t path[] = {'/', 'f', 'w'};
            r = client.RequestFileTransfer(uint8_t(a % 6), sizeof path, path, 0x00, uint8_t(b % 9), &uncompressed,
                                           &compressed, &maxBlock);
            break;
        }
        case 11: {
            uint32_t length = 0;
            r = client.ReadDataByIdentifier(0xF18C, nullptr, &length);  // no buffer: only an empty record fits
            if (r == kUdsOk && length != 0) std::abort();
            break;
        }
    }
    if (!IsResult(r) || client.LastTransportError() < kTpOk || client.LastTransportError() > kTpAborted) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    CCanChannel& channel = FuzzChannel();
    const size_t operations = size_t(data[1] & 3) + 1;
    if (size < 2 + 3 * operations) return 0;
    CISO14229 client(channel);
    FastTimes(client);
    client.SetBlockLengthCorrection((data[0] & 1) != 0);
    client.SetPadding((data[0] & 2) != 0, 0xAA);
    {
        std::lock_guard lock(gBus.mutex);
        gBus.frames.clear();
        gBus.groups = data + 2 + 3 * operations;
        gBus.groupsLeft = size - 2 - 3 * operations;
        gBus.client = &client;
    }
    // Nothing of an earlier input stays in the ring.
    CanFrame stale;
    while (channel.Read(stale)) {
    }
    for (size_t i = 0; i < operations; ++i) RunOperation(client, data + 2 + 3 * i);
    std::lock_guard lock(gBus.mutex);
    gBus.client = nullptr;
    gBus.frames.clear();
    return 0;
}
