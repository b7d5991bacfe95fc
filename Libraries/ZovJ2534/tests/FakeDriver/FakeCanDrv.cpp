// A stand-in CAN driver for the access-class tests: every function answers the result the
// test set for it (0 by default), counts its calls and notes them in order, the instruction
// records with their values. Variants leave functions out (compile definitions) to show how
// binding treats a driver that lacks them.

#include "Zov/CanDrv/ZovCanDrv.h"

#include "../FakeSupport.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex gLock;
std::map<std::string, int32_t> gResults;
std::map<std::string, std::pair<int32_t, int>> gResultsForCalls;  // result, calls still to answer it
std::map<std::pair<uint32_t, uint32_t>, int32_t> gRefusedInstructions;  // by kind and item
std::map<std::string, int> gCalls;
std::vector<std::string> gLog;

int32_t CalledLocked(const std::string& name, const std::string& line) {
    ++gCalls[name];
    gLog.push_back(line);
    auto times = gResultsForCalls.find(name);
    if (times != gResultsForCalls.end() && times->second.second > 0) {
        --times->second.second;
        return times->second.first;
    }
    auto it = gResults.find(name);
    return it == gResults.end() ? 0 : it->second;
}

int32_t Called(const char* name) {
    std::lock_guard lock(gLock);
    return CalledLocked(name, name);
}

// An instruction record as "<entry> <values in hex>": sixteen values for the codes that take a
// block (183, 184), six for the others.
int32_t CalledWithRecord(const char* name, const uint32_t* record) {
    std::string line = name;
    const int values = record && (record[0] == 183 || record[0] == 184) ? 16 : 6;
    for (int i = 0; record && i < values; ++i) {
        char value[12];
        std::snprintf(value, sizeof value, " %X", record[i]);
        line += value;
    }
    std::lock_guard lock(gLock);
    const int32_t result = CalledLocked(name, line);
    if (record) {
        auto refused = gRefusedInstructions.find({record[1], record[2]});
        if (refused != gRefusedInstructions.end()) return refused->second;
    }
    return result;
}

}  // namespace

FAKE_EXPORT void FakeCanDrv_SetResult(const char* name, int32_t result) {
    std::lock_guard lock(gLock);
    gResults[name] = result;
}
// The next `calls` calls of `name` answer `result`, the later ones as before.
FAKE_EXPORT void FakeCanDrv_SetResultForCalls(const char* name, int32_t result, int calls) {
    std::lock_guard lock(gLock);
    gResultsForCalls[name] = {result, calls};
}
// Instruction records (either entry) whose second and third values are `kind` and `item` answer `result`.
FAKE_EXPORT void FakeCanDrv_RefuseInstruction(uint32_t kind, uint32_t item, int32_t result) {
    std::lock_guard lock(gLock);
    gRefusedInstructions[{kind, item}] = result;
}
FAKE_EXPORT int FakeCanDrv_Calls(const char* name) {
    std::lock_guard lock(gLock);
    return gCalls[name];
}
// The calls so far, a line each (FakeSupport::CopyLog); the text's whole length.
FAKE_EXPORT size_t FakeCanDrv_Log(char* out, size_t capacity) {
    std::lock_guard lock(gLock);
    return FakeSupport::CopyLog(gLog, out, capacity);
}
FAKE_EXPORT void FakeCanDrv_Reset() {
    std::lock_guard lock(gLock);
    gResults.clear();
    gResultsForCalls.clear();
    gRefusedInstructions.clear();
    gCalls.clear();
    gLog.clear();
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
FAKE_EXPORT int32_t canInstruction(int32_t, const uint32_t* record) { return CalledWithRecord("canInstruction", record); }
#ifndef FAKE_WITHOUT_OPTIONAL
FAKE_EXPORT int32_t canInstruction2(int32_t, const uint32_t* record) {
    return CalledWithRecord("canInstruction2", record);
}
#endif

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
