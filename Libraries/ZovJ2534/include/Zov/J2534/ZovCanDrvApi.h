#pragma once
// The CAN driver access class: the one way in which the bus stack reaches CAN hardware. It
// loads the CAN driver library "ZovCanDrv" by name, binds its functions by name, keeps one
// open driver handle, turns the driver's results into the stack's codes (family 1) and
// watches the driver's status on a thread of its own.
//
// IZovCanDrvApi's virtual operations, in declaration order, are the contract between every
// holder of an object and every protocol library that calls it: a library calls an object
// that another library made through these slots only. Never reorder, insert or remove one.
//
// Concurrency: the owner serialises the calls that change the handle (open, close, offline
// switch); canBreakcanRead may be called from another thread while a read blocks, to end it.
// The failure text and the pending status error are guarded, so reads, the status thread and
// a breaking thread never race.

#include "Zov/CanDrv/ZovCanDrv.h"  // CMSG: the driver's 20-byte frame record
#include "Zov/J2534/CanDrvApiCodes.h"  // the class's result codes (family 1)

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Zov::Platform {
class NamedEvent;
class SharedLibrary;
}  // namespace Zov::Platform

// Instruction codes that the class caches.
inline constexpr uint32_t kCanInstructionReceiveSetting = 101;
inline constexpr uint32_t kCanInstructionStmin = 182;

class IZovCanDrvApi {
public:
    virtual ~IZovCanDrvApi();                                                     // 0
    virtual uint32_t LoadDriver() { return 0; }                                   // 1
    virtual int32_t GetHandle() { return 0; }                                     // 2
    virtual uint32_t canOpen(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }  // 3
    virtual uint32_t canClose() { return 0; }                                     // 4
    virtual uint32_t canSend(CMSG*, int32_t*) { return 0; }                       // 5
    virtual uint32_t canSetBaudrate(uint32_t) { return 0; }                       // 6
    virtual uint32_t canRead(CMSG*, int32_t*) { return 0; }                       // 7
    virtual uint32_t canSetFilterMode(uint32_t) { return 0; }                     // 8
    virtual uint32_t canSetFilterJ2534(uint32_t, uint32_t, uint32_t) { return 0; }  // 9
    virtual uint32_t canBreakcanRead() { return 0; }                              // 10
    virtual uint32_t canGetTimeout(uint32_t, int32_t*) { return 0; }              // 11
    virtual uint32_t canSetTimeout(uint32_t, int32_t) { return 0; }               // 12
    virtual uint32_t canEnableAllIds(bool) { return 0; }                          // 13
    virtual uint32_t canWrite(CMSG*, int32_t*) { return 0; }                      // 14
    virtual uint32_t canSetFilterJ2534_2(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                         uint32_t) { return 0; }                  // 15
    virtual uint32_t canClearBuffer() { return 0; }                               // 16
    virtual uint32_t canDeleteFilterJ2534_2() { return 0; }                       // 17
    virtual uint32_t canStatus(void*) { return 0; }                               // 18
    virtual uint32_t canInstruction(const uint32_t*) { return 0; }                // 19
    virtual uint32_t canDeleteFilterJ2534() { return 0; }                         // 20
    virtual uint32_t canSetTxDelay(int32_t) { return 0; }                         // 21
    virtual uint32_t GetNet() { return 0; }                                       // 22
    virtual uint32_t canGetBusloadExtended(void*) { return 0; }                   // 23
    virtual uint32_t canGetCounterExtended(void*) { return 0; }                   // 24
    virtual uint32_t canReadEeprom(uint32_t, uint32_t, uint8_t*) { return 0; }    // 25
    virtual uint32_t canWriteEeprom(uint32_t, uint32_t, const uint8_t*) { return 0; }  // 26
    virtual uint32_t canGetEepromAccess(uint32_t, int32_t*) { return 0; }         // 27
    virtual uint32_t RenewEepromAccess(uint32_t) { return 0; }                    // 28
    virtual uint32_t canCloseEepromAccess() { return 0; }                         // 29
    virtual uint32_t canGetCanLevel(uint32_t, uint32_t, double*, uint32_t*) { return 0; }  // 30
    virtual uint32_t canGetDeviceList(void*) { return 0; }                        // 31
    virtual uint32_t canGetNumberOfConnectedDevices(int32_t*) { return 0; }       // 32
    virtual uint32_t canSetTxTimeout(int32_t) { return 0; }                       // 33
    // Without an object at hand: loads the driver for this one call (the derived class keeps it).
    virtual uint32_t createCustomSharedMemory(const char* name, uint32_t sizeHigh, uint32_t sizeLow,
                                              uint32_t protect);                  // 34
    virtual uint32_t SetSTmin(uint32_t) { return 0; }                             // 35
    virtual uint32_t canGetDiffTimeLastFrame(uint32_t*) { return 0; }             // 36
    virtual uint32_t canGetHWSerialNumber(uint32_t*, uint32_t*) { return 0; }     // 37
};

struct ZovCanDrvFunctions;  // the bound driver entry points

class CZovCanDrvApi : public IZovCanDrvApi {
public:
    // `driverName` is the library loaded by name (tests name stand-in drivers).
    explicit CZovCanDrvApi(std::string driverName = "ZovCanDrv.dll");
    ~CZovCanDrvApi() override;
    CZovCanDrvApi(const CZovCanDrvApi&) = delete;
    CZovCanDrvApi& operator=(const CZovCanDrvApi&) = delete;

    uint32_t LoadDriver() override;
    int32_t GetHandle() override { return handle_.load(); }
    // net, flags, x (1: echo of own frames), y (receive queue length), z (transmit queue length).
    uint32_t canOpen(uint32_t net, uint32_t flags, uint32_t x, uint32_t y, uint32_t z) override;
    uint32_t canClose() override;
    uint32_t canSend(CMSG* frames, int32_t* count) override;
    uint32_t canSetBaudrate(uint32_t index) override;
    uint32_t canRead(CMSG* frames, int32_t* count) override;
    uint32_t canSetFilterMode(uint32_t mode) override;
    uint32_t canSetFilterJ2534(uint32_t mode, uint32_t start, uint32_t stop) override;
    uint32_t canBreakcanRead() override;
    uint32_t canGetTimeout(uint32_t type, int32_t* time) override;
    uint32_t canSetTimeout(uint32_t type, int32_t time) override;
    uint32_t canEnableAllIds(bool enable) override;
    uint32_t canWrite(CMSG* frames, int32_t* count) override;
    uint32_t canSetFilterJ2534_2(uint32_t mode, uint32_t maskId, uint32_t maskLow, uint32_t maskHigh,
                                 uint32_t patternId, uint32_t patternLow, uint32_t patternHigh) override;
    uint32_t canClearBuffer() override;
    uint32_t canDeleteFilterJ2534_2() override;
    uint32_t canStatus(void* record) override;
    uint32_t canInstruction(const uint32_t* record) override;
    uint32_t canDeleteFilterJ2534() override;
    // Answers 0 also when the driver refuses the delay (its result is then the object's text); a
    // refused non-zero delay is kept by the class itself, which waits the delay before each send.
    uint32_t canSetTxDelay(int32_t delayMs) override;
    uint32_t GetNet() override { return net_; }
    uint32_t canGetBusloadExtended(void* record) override;
    uint32_t canGetCounterExtended(void* record) override;
    uint32_t canReadEeprom(uint32_t address, uint32_t length, uint8_t* data) override;
    uint32_t canWriteEeprom(uint32_t address, uint32_t length, const uint8_t* data) override;
    uint32_t canGetEepromAccess(uint32_t mode, int32_t* access) override;
    uint32_t RenewEepromAccess(uint32_t value) override;
    uint32_t canCloseEepromAccess() override;
    uint32_t canGetCanLevel(uint32_t mode, uint32_t x, double* level, uint32_t* value) override;
    uint32_t canGetDeviceList(void* list) override;
    uint32_t canGetNumberOfConnectedDevices(int32_t* count) override;
    uint32_t canSetTxTimeout(int32_t time) override;
    uint32_t createCustomSharedMemory(const char* name, uint32_t sizeHigh, uint32_t sizeLow,
                                      uint32_t protect) override;
    uint32_t SetSTmin(uint32_t stmin) override;
    uint32_t canGetDiffTimeLastFrame(uint32_t* time100us) override;
    uint32_t canGetHWSerialNumber(uint32_t* a, uint32_t* b) override;

    uint32_t canGetCanLevelHist(uint32_t flag, void* record);
    // The driver's second instruction entry (the interface's own ISO 15765-2 transport, code
    // 183): the block of sixteen values, up to three times until the driver takes it. Not a
    // slot: only the ISO 15765 library calls it, on objects of this class.
    uint32_t canInstruction2(const uint32_t* record);
    // On: closes the handle and unloads the driver; every operation then answers 0. Off: binds
    // the driver again (LoadDriver's result).
    uint32_t SetOfflineMode(bool on);
    bool IsOffline() const { return offline_; }
    // With `check`, a pending status error of the handle is answered (and cleared) first.
    uint32_t MapKvadraErrorCodes(int32_t result, bool check);

    // The text of the last driver failure (empty when none).
    std::string LastErrorText() const;
    // The status error waiting for the next read (0 when none), without taking it.
    uint32_t PendingStatusError() const { return pending_.load(); }
    // The name of the status event given to the driver at the last canOpen (empty when none).
    std::string StatusEventName() const;
    bool SoftwareDelay() const { return softwareDelay_.load(); }

private:
    template <class Call>
    uint32_t Common(bool bound, uint32_t onNet102, const char* name, Call call);
    template <class Call>
    uint32_t CallDriver(const char* name, int tries, Call call);
    bool OnSpecialNet() const { return net_ == 102 || net_ == 104; }
    void SetText(std::string text);
    void AppendText(const std::string& text);
    uint32_t TakePending();
    void UnbindAll();
    void StartStatusThread();
    void StopStatusThread();
    void StatusLoop();

    const std::string driverName_;
    std::unique_ptr<Zov::Platform::SharedLibrary> library_;
    std::unique_ptr<ZovCanDrvFunctions> fn_;
    std::atomic<int32_t> handle_{0};
    uint32_t net_ = 0;
    char firstName_[256] = {};
    char secondName_[256] = {};
    bool offline_ = false;
    uint32_t traceSwitch_ = 0;

    mutable std::mutex textLock_;
    std::string text_;

    int32_t sendDelay_ = -1;  // shares its place with the first value of the last instruction 182
    uint32_t cache182Second_ = 0xFFFFFFFF;
    uint32_t cache101_[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint32_t eepromMode_ = 0;
    std::atomic<bool> softwareDelay_{false};

    // The pending status error of this object's handle: set by the status thread, taken by
    // the next read. One per handle, so no other object can clear or take it.
    std::atomic<uint32_t> pending_{0};

    std::string eventName_;
    std::unique_ptr<Zov::Platform::NamedEvent> statusEvent_;
    std::thread statusThread_;
    std::atomic<int> statusState_{0};  // 0 idle, 2 starting, 3 running, 4 stopping
};
