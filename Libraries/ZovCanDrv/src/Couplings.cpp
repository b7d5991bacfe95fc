#include "Couplings.h"

#include "NetBus.h"
#include "SharedMemoryFailure.h"

#include "Zov/Platform/ProcessExit.h"
#include "Zov/Platform/RobustMutex.h"
#include "Zov/Platform/SharedMemory.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace Zov::CanDrv {
namespace {

struct CouplingTable {
    Platform::RobustMutex lock;
    std::atomic<uint32_t> version;  // advanced at every change
    uint32_t count;                 // guarded by lock
    uint32_t pairs[kMaxCouplings][2];
};

std::string TableName() { return "candrv." + NetBus::Domain() + ".couplings"; }

// This process's mapping of the table, made at first use.
struct TableView {
    std::mutex mutex;
    std::string name;
    std::unique_ptr<Platform::SharedMemory> shm;
    uint32_t seenVersion = ~0u;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // copy as of seenVersion
    int64_t nextLookNs = 0;  // while nobody has coupled nets: when to look for the table again
};

// Freed when the library is unloaded (a plain pointer would be lost with the library and its
// view leak); left as it is when the process exits, like the handles (Handles.cpp).
Zov::Platform::ProcessObject<TableView> gView;

TableView& View() { return *gView; }

// With View().mutex held. Only setting a coupling creates the table; readers look for it at
// most every 100 ms while it does not exist. `error` tells why an open failed.
CouplingTable* Table(bool create, std::error_code& error) {
    auto& v = View();
    std::string name = TableName();
    if (!v.shm || v.name != name) {
        if (!create && v.name == name && NowNs() < v.nextLookNs) return nullptr;
        v.shm = Platform::SharedMemory::Open(
            "can", name, sizeof(CouplingTable),
            create ? Platform::SharedMemory::Mode::OpenOrCreate : Platform::SharedMemory::Mode::Open,
            [](void* p, size_t) { return (new (p) CouplingTable{})->lock.Init(); }, error, std::chrono::seconds(5),
            Platform::SharedMemory::Lifetime::Persistent);
        v.name = name;
        v.seenVersion = ~0u;
        v.pairs.clear();
        v.nextLookNs = NowNs() + 100000000;
    }
    return v.shm ? static_cast<CouplingTable*>(v.shm->Data()) : nullptr;
}

}  // namespace

int32_t SetCoupling(uint32_t net1, uint32_t net2, bool on) {
    if (net1 == net2 || net1 > kMaxNet || net2 > kMaxNet) return kCanErrInvalidParameter;
    if (net1 > net2) std::swap(net1, net2);
    std::lock_guard lock(View().mutex);
    std::error_code error;
    CouplingTable* t = Table(true, error);
    if (!t) return SharedMemoryFailure(error, kCanErrGeneral);
    if (!Platform::Holds(t->lock.Lock(std::chrono::seconds(2)))) return kCanErrGeneral;
    int32_t result = kCanOk;
    uint32_t found = t->count;
    for (uint32_t i = 0; i < t->count && i < kMaxCouplings; ++i)
        if (t->pairs[i][0] == net1 && t->pairs[i][1] == net2) found = i;
    if (on && found == t->count) {
        if (t->count >= kMaxCouplings) {
            result = kCanErrNoResources;
        } else {
            t->pairs[t->count][0] = net1;
            t->pairs[t->count][1] = net2;
            ++t->count;
        }
    } else if (!on && found < t->count) {
        t->pairs[found][0] = t->pairs[t->count - 1][0];
        t->pairs[found][1] = t->pairs[t->count - 1][1];
        --t->count;
    }
    t->version.fetch_add(1, std::memory_order_release);
    t->lock.Unlock();
    return result;
}

std::vector<uint32_t> CoupledNets(uint32_t net) {
    auto& v = View();
    std::lock_guard lock(v.mutex);
    std::error_code error;
    CouplingTable* t = Table(false, error);
    if (!t) return {};
    uint32_t version = t->version.load(std::memory_order_acquire);
    if (version != v.seenVersion && Platform::Holds(t->lock.Lock(std::chrono::seconds(2)))) {
        v.pairs.clear();
        for (uint32_t i = 0; i < t->count && i < kMaxCouplings; ++i) v.pairs.emplace_back(t->pairs[i][0], t->pairs[i][1]);
        v.seenVersion = t->version.load(std::memory_order_relaxed);
        t->lock.Unlock();
    }
    std::vector<uint32_t> out;
    for (auto& [a, b] : v.pairs) {
        if (a == net) out.push_back(b);
        if (b == net) out.push_back(a);
    }
    return out;
}

void RemoveCouplingTable() {
    std::lock_guard lock(View().mutex);
    View().shm.reset();
    Platform::SharedMemory::Remove("can", TableName());
}

}  // namespace Zov::CanDrv
