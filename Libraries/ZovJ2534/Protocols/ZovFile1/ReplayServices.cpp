// Services 13 and 14: trace replay workers in one table of the library, and the virtual CAN
// nets that a replay may switch on.

#include "BusLoadGenerator.h"
#include "CanDriverLink.h"
#include "FileCodes.h"
#include "TraceReplay.h"
#include "TraceServices.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

#include <array>
#include <memory>
#include <mutex>

namespace Zov::File1 {
namespace {

constexpr size_t kSlots = 512;
constexpr size_t kStartBody = 2088;
constexpr size_t kVirtualFlag = 2048;
constexpr size_t kEntries = 2052;
constexpr auto kReplayStopTimeout = std::chrono::milliseconds(2000);

struct ReplayTable {
    std::mutex lock;
    std::array<std::shared_ptr<TraceReplay>, kSlots> slots;
    bool virtualNetsOn = false;
};

ReplayTable& Replays() {
    static ReplayTable table;
    return table;
}

void SwitchVirtualNets(bool on) {
    if (const auto setVirtual = CanDriverLink::Get().setVirtual) {
        setVirtual(21, 27, on ? 1 : 0);
        setVirtual(22, 30, on ? 1 : 0);
    }
}

// At unload no job may outlive the library's code, and nets a replay coupled are uncoupled.
// The tables and the driver link are made first, so they are still there when this ends.
struct UnloadGuard {
    UnloadGuard() {
        Replays();
        PrepareTraceLoggers();
        PrepareBusLoad();
        CanDriverLink::Get();
    }
    ~UnloadGuard() {
        StopTraceJobs();
        StopAllBusLoad();
        ReplayTable& table = Replays();
        std::lock_guard guard(table.lock);
        if (table.virtualNetsOn) SwitchVirtualNets(false);
    }
};

UnloadGuard gUnloadGuard;

}  // namespace

void StartReplay(ServiceCall& call) {
    ReplayTable& table = Replays();
    std::shared_ptr<TraceReplay> worker;
    size_t slot = 0;
    {
        std::lock_guard guard(table.lock);
        while (slot < kSlots && table.slots[slot]) ++slot;
        if (slot < kSlots) table.slots[slot] = worker = std::make_shared<TraceReplay>();
    }
    call.answer.U32(call.id);
    call.answer.U32(worker ? uint32_t(slot) : 0xFFFFFFFF);
    call.answer.U32(0);
    // A request of another size leaves the worker idle in its slot.
    if (!worker || call.body.size() != kStartBody) return;

    // A name of one character is no file name: the path is the folder alone.
    const std::u16string name = Zov::Platform::ReadUtf16Field(call.body, 0, 1024).text;
    std::string path = Zov::Platform::ToNativePath(CallFieldText(call, 1024, 1024)).string();
    if (name.size() > 1) path = JoinPath(path, Zov::Platform::Utf16ToUtf8(name));
    if (!worker->OpenFile(path)) return;

    const uint8_t* b = call.body.data();
    const uint32_t virtualFlag = Zov::Platform::LoadLE32(b + kVirtualFlag);
    std::array<ReplayEntry, 3> entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint8_t* e = b + kEntries + 12 * i;
        entries[i] = {Zov::Platform::LoadLE32(e), Zov::Platform::LoadLE32(e + 4), Zov::Platform::LoadLE32(e + 8)};
        if (virtualFlag && entries[i].net != 0xFFFFFFFF) entries[i].net = VirtualNetOf(entries[i].net);
    }
    if (virtualFlag == 1) {
        std::lock_guard guard(table.lock);
        if (!table.virtualNetsOn) {
            SwitchVirtualNets(true);
            table.virtualNetsOn = true;
        }
    }
    if (worker->Connect(entries)) worker->Start();
}

void StopReplay(ServiceCall& call) {
    const uint32_t slot = Zov::Platform::LoadLE32(call.body.data());
    std::shared_ptr<TraceReplay> worker;
    if (slot < kSlots) {
        ReplayTable& table = Replays();
        std::lock_guard guard(table.lock);
        worker = std::move(table.slots[slot]);
    }
    // A thread that does not end in time keeps its worker (file and channels) until it does.
    if (worker) worker->Stop(kReplayStopTimeout);
    call.answer.U32(call.id);
    call.answer.U32(0);
}

void StopAllReplays() {
    std::array<std::shared_ptr<TraceReplay>, kSlots> all;
    {
        ReplayTable& table = Replays();
        std::lock_guard guard(table.lock);
        all.swap(table.slots);
    }
    for (auto& worker : all)
        if (worker) worker->Stop(kReplayStopTimeout);
}

void StopTraceJobs() {
    StopAllReplays();
    StopAllTraceLoggers();
}

}  // namespace Zov::File1
