#include "LibraryState.h"

#include "AddressTable.h"
#include "Channel.h"
#include "J1939Defs.h"
#include "SharedNameTable.h"

#include "Zov/J2534/DriverSharedMemory.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/ProcessExit.h"

#include <cstdlib>

namespace Zov::J1939 {
namespace {

// Defined before the handles: destroyed after them, when every receive thread has ended.
AddressTables gNetTables;
std::mutex gClaimLock;
std::mutex gSharedLock;
std::unique_ptr<SharedNameTable> gNameTable;
std::unique_ptr<Zov::Platform::NamedMutex> gClaimMutex;

struct Handles {
    HandleState states[kProtHandleTable];
    Handles() {
        for (uint32_t i = 0; i < kProtHandleTable; ++i) states[i].config = HandleConfig::Initial(i + 1);
    }
    // At unload: receive threads end before the code goes, and this process's NAMEs are freed.
    ~Handles() {
        for (HandleState& s : states) {
            std::shared_ptr<Channel> channel;
            {
                std::lock_guard lock(s.lock);
                channel = std::move(s.channel);
            }
            if (channel) channel->Stop();
        }
        if (gNameTable) gNameTable->FreeOwn();
    }
};
Handles gHandles;

// The names' suffix, read on first use (a program sets its domain before it opens a handle), yet
// read by senders until the exit hooks have stopped the in-process runtime: its end is registered
// as the library loads, so the hooks run before it (and it stays once the static objects go).
struct NameSuffixText {
    std::string text = [] {
        const char* domain = std::getenv("ZOV_CANDRV_DOMAIN");
        return domain && *domain ? std::string(".") + domain : std::string();
    }();
};
Zov::Platform::ProcessObject<NameSuffixText> gNameSuffix;

}  // namespace

HandleState* StateOf(uint32_t handle) {
    return handle >= 1 && handle <= kProtHandleTable ? &gHandles.states[handle - 1] : nullptr;
}

HandleConfig ConfigOf(uint32_t handle) {
    HandleState* s = StateOf(handle);
    std::lock_guard lock(s->lock);
    return s->config;
}

std::shared_ptr<Channel> ChannelOf(uint32_t handle) {
    HandleState* s = StateOf(handle);
    std::lock_guard lock(s->lock);
    return s->channel;
}

std::mutex& ClaimLock() { return gClaimLock; }

AddressTables& NetTables() { return gNetTables; }

const std::string& NameSuffix() { return gNameSuffix->text; }

uint32_t OpenSharedObjects(IZovCanDrvApi* can) {
    std::lock_guard lock(gSharedLock);
    if (!gNameTable) {
        uint32_t result = 0;
        gNameTable = SharedNameTable::Open(can, NameSuffix(), result);
        if (!gNameTable) return result;
    }
    if (!gClaimMutex) {
        std::error_code error;
        gClaimMutex = Zov::Platform::NamedMutex::Open("ZOV_J2534_SAEJ1939_SHAREDSOURCEADDRESS" + NameSuffix(), error);
        if (!gClaimMutex) {
            const uint32_t refusal = Zov::J2534::NamedObjectRefusal(error);
            return refusal ? refusal : kInvalidConfigCall;
        }
    }
    return 0;
}

SharedNameTable* NameTable() {
    std::lock_guard lock(gSharedLock);
    return gNameTable.get();
}

Zov::Platform::NamedMutex* SharedClaimMutex() {
    std::lock_guard lock(gSharedLock);
    return gClaimMutex.get();
}

}  // namespace Zov::J1939
