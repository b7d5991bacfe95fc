// A stand-in CAN driver for the access-class tests: every function answers the result the
// test set for it (0 by default) and counts its calls. Variants leave functions out
// (compile definitions) to show how binding treats a driver that lacks them.

#include "Zov/CanDrv/ZovCanDrv.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex gLock;
std::map<std::string, int32_t> gResults;
std::map<std::string, int> gCalls;

int32_t Called(const char* name) {
    std::lock_guard lock(gLock);
    ++gCalls[name];
    auto it = gResults.find(name);
    return it == gResults.end() ? 0 : it->second;
}

}  // namespace

FAKE_EXPORT void FakeCanDrv_SetResult(const char* name, int32_t result) {
    std::lock_guard lock(gLock);
    gResults[name] = result;
}
FAKE_EXPORT int FakeCanDrv_Calls(const char* name) {
    std::lock_guard lock(gLock);
    return gCalls[name];
}
FAKE_EXPORT void FakeCanDrv_Reset() {
    std::lock_guard lock(gLock);
    gResults.clear();
    gCalls.clear();
}

FAKE_EXPORT int32_t canOpen(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char*, const char*, const char*,
                            int32_t* handle) {
    int32_t r = Called("canOpen");
    if (r == 0) *handle = 0xF801;
    return r;
}
FAKE_EXPORT int32_t canRead(int32_t, CMSG* frames, int32_t* count) {
    int32_t r = Called("canRead");
    if (r == 0 && *count > 0) {
        std::memset(frames, 0, sizeof(CMSG));
        frames[0].id = 0x123;
        *count = 1;
    }
    return r;
}
FAKE_EXPORT int32_t canStatus(int32_t, void* record) {
    std::memset(record, 0, Zov::CanDrv::kStatusRecordSize);
    return Called("canStatus");
}

#define FAKE_H(name, ...) \
    FAKE_EXPORT int32_t name(int32_t, ##__VA_ARGS__) { return Called(#name); }
#define FAKE_FREE(name, ...) \
    FAKE_EXPORT int32_t name(__VA_ARGS__) { return Called(#name); }

FAKE_H(canClose)
FAKE_H(canSend, CMSG*, int32_t*)
FAKE_H(canBreakcanRead)
FAKE_H(canClearBuffer)
FAKE_H(canGetTimeout, uint32_t, int32_t*)
FAKE_H(canSetTimeout, uint32_t, int32_t)
FAKE_H(canSetTxDelay, int32_t)
FAKE_H(canSetBaudrateForce, uint32_t)
FAKE_H(canSetFilterMode, uint32_t)
FAKE_H(canSetFilterJ2534, uint32_t, uint32_t, uint32_t)
FAKE_H(canDeleteFilterJ2534)
FAKE_H(canSetFilterJ2534_2, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
FAKE_H(canDeleteFilterJ2534_2)
FAKE_H(canEnableAllIds, int32_t)
FAKE_H(canInstruction, const uint32_t*)
FAKE_H(canGetBusloadExtended, void*)
FAKE_H(canGetCounterExtended, void*)
FAKE_H(canGetEepromAccess, uint32_t, int32_t*)
FAKE_H(canCloseEepromAccess)
FAKE_H(canReadEeprom, uint32_t, uint32_t, uint8_t*)
FAKE_H(canWriteEeprom, uint32_t, uint32_t, const uint8_t*)
FAKE_FREE(canGetNumberOfConnectedDevices, int32_t*)
FAKE_FREE(canGetDeviceList, void*)
FAKE_FREE(createCustomSharedMemory, const char*, uint32_t, uint32_t, uint32_t)
#ifndef FAKE_WITHOUT_OWNER
FAKE_H(canSetOwner, uint32_t)
#endif
#ifndef FAKE_WITHOUT_CONFIRMED
FAKE_H(canConfirmedTransmit, CMSG*, int32_t*)
#endif
#ifndef FAKE_WITHOUT_WRITE
FAKE_H(canWrite, CMSG*, int32_t*)
#endif
#ifndef FAKE_WITHOUT_OPTIONAL
FAKE_H(canGetCanLevel, uint32_t, uint32_t, double*, uint32_t*)
FAKE_H(canSetTxTimeout, int32_t)
#endif
