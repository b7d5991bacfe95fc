// The action interface: the DLL_ exports, the table of 512 handles behind them, start-up and
// clean-up with the binding of the CAN driver library, and the exports that build action data
// records for the host.

#include "ActionRecords.h"
#include "CanDriverLibrary.h"
#include "FenrowProtocol.h"

#include "Zov/UdsDownload/ZovUdsDownload.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// C linkage keeps the DLL_ names unmangled so that a host can look them up by name; default
// visibility exports them even when the build hides symbols.
#define ZOV_UDS_EXPORT extern "C" __attribute__((visibility("default")))

namespace Zov::UdsDownload {
namespace {

// These values must agree with the action codes the dispatcher in FenrowProtocol.cpp switches on;
// 0x102, for instance, is kWriteIdentifier there.
constexpr uint32_t kActionNodeNames = 0x100, kActionWriteIdentifier = 0x102, kActionRoutineControl = 0x103,
                   kActionFileTransfer = 0x104;
// An ISO 15765-2 message with a 12-bit length holds 4095 bytes; the service byte and two
// identifier bytes leave 4092 for data.
constexpr uint32_t kMaxWriteLength = 4092;
// The service byte, the sub-function and the two bytes of the routine identifier take 4 of the
// 4095.
constexpr uint32_t kMaxRoutineData = 4091;
constexpr uint32_t kMaxAnswer = 4095;

// One connected handle. Shared between the table and every export that works on it, so a
// disconnect or clean-up never frees a session under a running action.
struct Session {
    Session(std::shared_ptr<CanDriverLibrary> driverBinding, const CanAccess& access)
        : driver(std::move(driverBinding)), protocol(access) {}
    std::shared_ptr<CanDriverLibrary> driver;  // keeps the driver loaded while the channel may use it
    // Declared after driver and so destroyed before it: the protocol's destructor closes the
    // channel while the driver is still loaded.
    CFenrowProtocol protocol;
    std::atomic<bool> busy{false};  // an action runs (DLL_StartAction)
};

class CClient {
  public:
    virtual ~CClient() = default;
    struct Slot {
        bool used = false;
        std::shared_ptr<Session> session;
    };
    std::array<Slot, kZovUdsHandles> slots;
};

// The lock guards the other members. The table exists exactly while users is above zero, and
// whichever start-up call created it decides whether callbacks or driver is set.
struct Library {
    std::mutex lock;
    uint32_t users = 0;
    std::unique_ptr<CClient> table;
    CanCallbacks callbacks{};
    std::shared_ptr<CanDriverLibrary> driver;
};

// Lives until the library is unloaded; the host cleans up before it unloads the library.
Library& State() {
    // Built once, on the first call, even when two threads arrive together.
    static Library library;
    return library;
}

// The session of a handle: 0, or 4 (not started), 2 (bad handle), 128 (no session).
int32_t Find(uint32_t handle, std::shared_ptr<Session>& session) {
    Library& lib = State();
    std::lock_guard lock(lib.lock);
    if (!lib.table) return kZovUdsNotStarted;
    if (handle >= kZovUdsHandles || !lib.table->slots[handle].used) return kZovUdsBadHandle;
    // The copied pointer keeps the session alive after the lock is released, even if another
    // thread disconnects the handle, so callers can work on it without holding the table lock.
    session = lib.table->slots[handle].session;
    return session ? kZovUdsOk : kZovUdsNoSession;
}

// Wraps DLL_RoutineControl for routines whose option and reply travel behind a length prefix:
// frames the option in one buffer, receives the reply in another, checks the prefix and hands over
// the bytes behind it. An option of 11 22 33 goes out as 00 03 11 22 33.
int32_t RunRoutine(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue, const uint8_t* params,
                   uint16_t routine, uint32_t subFunction, const uint8_t* option, uint32_t optionLength,
                   uint8_t* reply, uint32_t* replyLength) {
    if (!option || !reply || !replyLength) return kZovUdsMissingArgument;
    // The framed record is checked as DLL_RoutineControl checks it: the parameter record first.
    if (optionLength > kMaxRoutineData - 2) return params ? kZovUdsBadValue : kZovUdsMissingArgument;
    // The option record goes out behind its length (2 bytes, big-endian); the reply comes back so.
    std::vector<uint8_t> data(optionLength + 2);
    Platform::StoreBE16(data.data(), uint16_t(optionLength));
    std::copy(option, option + optionLength, data.begin() + 2);
    // On entry *replyLength is the room for the bare reply, so the prefix needs 2 more: room for
    // 10 gives an inner buffer of 12. The cap holds the buffer to 4097 bytes whatever size the
    // caller announces.
    uint32_t innerLength = std::min(*replyLength, kMaxAnswer) + 2;
    std::vector<uint8_t> inner(innerLength);
    const int32_t r = DLL_RoutineControl(handle, baudRate, net, timeValue, params, routine, subFunction, data.data(),
                                         uint32_t(data.size()), inner.data(), &innerLength);
    if (r != kZovUdsOk) return r;
    // A reply shorter than its prefix would make the subtraction below wrap around.
    if (innerLength < 2) return kZovUdsRoutineLength;
    // The caller learns the reply's length even when its length prefix disagrees with it.
    const uint32_t length = innerLength - 2;
    *replyLength = length;
    // For 00 03 AA BB CC the inner length is 5, so length is 3, the prefix agrees and three bytes
    // are copied. On a mismatch the reply buffer stays untouched.
    if (Platform::LoadBE16(inner.data()) != length) return kZovUdsRoutineLength;
    std::copy(inner.begin() + 2, inner.begin() + 2 + length, reply);
    return kZovUdsOk;
}

}  // namespace
}  // namespace Zov::UdsDownload

using namespace Zov::UdsDownload;
namespace Platform = Zov::Platform;

ZOV_UDS_EXPORT int32_t DLL_Startup() {
    Library& lib = State();
    std::lock_guard lock(lib.lock);
    // The first start-up binds the driver and makes the table; later ones just add a user. Each
    // successful start needs its own DLL_Cleanup before the table goes away.
    if (!lib.table) {
        auto driver = std::make_shared<CanDriverLibrary>();
        // On failure the local pointer goes out of scope and unloads the driver while the shared
        // state stays as it was, so a later call can try again.
        if (driver->Bind() != CanDriverLibrary::kBound) return kZovUdsNotStarted;
        lib.driver = std::move(driver);
        lib.callbacks = {};
        lib.table = std::make_unique<CClient>();
    }
    ++lib.users;
    return kZovUdsOk;
}

ZOV_UDS_EXPORT int32_t DLL_StartupGeneric(const CanCallbacks* callbacks) {
    // Handed on before the lock is taken, because DLL_Startup locks the same non-recursive mutex.
    if (!callbacks) return DLL_Startup();
    Library& lib = State();
    std::lock_guard lock(lib.lock);
    // With a table already there the given callbacks are neither checked nor stored; the call
    // counts as one more user of whatever access the first start-up chose.
    if (!lib.table) {
        if (!callbacks->write || !callbacks->read || !callbacks->close || !callbacks->open)
            return kZovUdsMissingArgument;
        // Copied, so the host's structure need not outlive the call.
        lib.callbacks = *callbacks;
        lib.driver.reset();
        lib.table = std::make_unique<CClient>();
    }
    ++lib.users;
    return kZovUdsOk;
}

ZOV_UDS_EXPORT int32_t DLL_Cleanup() {
    Library& lib = State();
    // Holds the sessions beyond the life of the table, so that they can be retired after the lock
    // is dropped.
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(lib.lock);
        // A clean-up without a matching start-up succeeds and changes nothing; decrementing here
        // would wrap the unsigned count.
        if (lib.users == 0) return kZovUdsOk;
        if (--lib.users > 0) return kZovUdsOk;
        for (auto& slot : lib.table->slots)
            if (slot.session) sessions.push_back(std::move(slot.session));
        // From here on Find returns kZovUdsNotStarted, so no further call can look up a session
        // that is about to be retired.
        lib.table.reset();
        lib.callbacks = {};
        lib.driver.reset();  // unloaded once the last session lets go of it
    }
    // Outside the lock: each abort waits for its action; the action's thread frees a session
    // it still holds when it returns.
    for (auto& session : sessions) session->protocol.Retire();
    return kZovUdsOk;
}

ZOV_UDS_EXPORT int32_t DLL_Connect(uint32_t flag, uint32_t* handle) {
    if (!handle) return kZovUdsMissingArgument;
    Library& lib = State();
    std::lock_guard lock(lib.lock);
    if (!lib.table) return kZovUdsNotStarted;
    // Takes the lowest free handle. The flag is looked at once a free slot turns up, so a full
    // table gives kZovUdsNoFreeHandle whatever the flag is.
    for (uint32_t i = 0; i < kZovUdsHandles; ++i) {
        CClient::Slot& slot = lib.table->slots[i];
        if (slot.used) continue;
        if (flag != 0) return kZovUdsConnectFlag;
        CanAccess access;
        // The pointer leads into the driver object itself, which the session keeps alive through
        // its own shared pointer. With host callbacks there is no driver and it is null.
        access.driver = lib.driver ? &lib.driver->Api() : nullptr;
        access.callbacks = lib.callbacks;
        slot.session = std::make_shared<Session>(lib.driver, access);
        // Set after the session exists, so an allocation that throws leaves the slot free.
        slot.used = true;
        *handle = i;
        return kZovUdsOk;
    }
    return kZovUdsNoFreeHandle;
}

ZOV_UDS_EXPORT int32_t DLL_Disconnect(uint32_t handle) {
    Library& lib = State();
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(lib.lock);
        if (!lib.table) return kZovUdsNotStarted;
        if (handle >= kZovUdsHandles || !lib.table->slots[handle].used) return kZovUdsBadHandle;
        CClient::Slot& slot = lib.table->slots[handle];
        // The slot is given up under the lock, so DLL_Connect can hand out the same handle again
        // while the old session is still being retired below.
        session = std::move(slot.session);
        slot.used = false;
    }
    if (!session) return kZovUdsNoSession;
    // Done outside the lock, so that waiting for a running action does not hold up the other
    // handles.
    return session->protocol.Retire();
}

ZOV_UDS_EXPORT int32_t DLL_StartAction(uint32_t handle, uint32_t action, const char16_t* actionText,
                                       uint32_t baudRate, uint32_t net, uint32_t timeValue, uint32_t paramsSize,
                                       const uint8_t* params, uint32_t dataSize, void* data) {
    std::shared_ptr<Session> session;
    if (int32_t r = Find(handle, session)) return r;
    // The exchange tests and claims in one step: of two threads starting on one handle, one sees
    // false and goes on, the other sees true and is turned away.
    if (session->busy.exchange(true)) return kZovUdsBusy;
    // The action runs on the caller's thread and is over when this returns, so the exports below
    // can pass records that live on their own stack.
    const int32_t r =
        session->protocol.Action(action, actionText, baudRate, net, timeValue, paramsSize, params, dataSize, data);
    session->busy = false;
    return r;
}

ZOV_UDS_EXPORT int32_t DLL_AbortAction(uint32_t handle) {
    std::shared_ptr<Session> session;
    // Abort does not look at busy, because it has to get through from another thread while
    // DLL_StartAction is still running.
    if (int32_t r = Find(handle, session)) return r;
    return session->protocol.Abort();
}

ZOV_UDS_EXPORT int32_t DLL_GetStatus(uint32_t handle, uint32_t timeoutMs, uint32_t* size, uint8_t* buffer) {
    std::shared_ptr<Session> session;
    if (int32_t r = Find(handle, session)) return r;
    return session->protocol.TakeStatus(timeoutMs, size, buffer);
}

ZOV_UDS_EXPORT int32_t DLL_GetVersion(uint32_t* major, uint32_t* minor) {
    if (!major || !minor) return kZovUdsMissingArgument;
    *major = 2;
    *minor = 1;
    return kZovUdsOk;
}

ZOV_UDS_EXPORT int32_t DLL_GetNameInformation(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                                              const uint8_t* params, uint32_t value, uint8_t* buffer,
                                              uint32_t* count) {
    if (!buffer || !count || !params) return kZovUdsMissingArgument;
    if (*count == 0) return kZovUdsTooSmall;
    uint8_t record[NodeNamesRecord::kSize];
    Platform::StoreLE32(record + NodeNamesRecord::kValue, value);
    // The record carries the caller's own pointers, not copies of what they point to, so count and
    // buffer must stay valid until the action returns.
    StorePointer(record + NodeNamesRecord::kCount, count);
    StorePointer(record + NodeNamesRecord::kBuffer, buffer);
    // Size 0 passes because the dispatcher checks no size for this code; it insists on the record
    // pointer alone.
    return DLL_StartAction(handle, kActionNodeNames, nullptr, baudRate, net, timeValue, kZovUdsParamsSize, params, 0,
                           record);
}

ZOV_UDS_EXPORT int32_t DLL_WriteDataByIdentifier(uint32_t handle, uint32_t baudRate, uint32_t net,
                                                 uint32_t timeValue, const uint8_t* params, uint32_t identifier,
                                                 const uint8_t* data, uint32_t length) {
    if (!data || !params) return kZovUdsMissingArgument;
    if (length == 0) return kZovUdsTooSmall;
    if (length > kMaxWriteLength) return kZovUdsBadValue;
    uint8_t record[WriteIdentifierRecord::kSize];
    // The low 16 bits of the identifier go into the record; 0x1F190 is stored as 0xF190.
    Platform::StoreLE16(record + WriteIdentifierRecord::kIdentifier, uint16_t(identifier));
    Platform::StoreLE32(record + WriteIdentifierRecord::kLength, length);
    StorePointer(record + WriteIdentifierRecord::kData, data);
    return DLL_StartAction(handle, kActionWriteIdentifier, nullptr, baudRate, net, timeValue, kZovUdsParamsSize,
                           params, sizeof record, record);
}

ZOV_UDS_EXPORT int32_t DLL_RoutineControl(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                                          const uint8_t* params, uint32_t routine, uint32_t subFunction,
                                          const uint8_t* data, uint32_t length, uint8_t* reply,
                                          uint32_t* replyLength) {
    if (!data || !reply || !replyLength || !params) return kZovUdsMissingArgument;
    // Sub-functions 1 to 3 are start, stop and request results in ISO 14229. The range is checked
    // on the full value, before the narrowing below would turn 0x101 into 1.
    if (subFunction < 1 || subFunction > 3 || length > kMaxRoutineData) return kZovUdsBadValue;
    uint8_t record[RoutineRecord::kSize];
    Platform::StoreLE16(record + RoutineRecord::kRoutine, uint16_t(routine));
    record[RoutineRecord::kSubFunction] = uint8_t(subFunction);
    StorePointer(record + RoutineRecord::kData, data);
    Platform::StoreLE32(record + RoutineRecord::kLength, length);
    StorePointer(record + RoutineRecord::kReply, reply);
    // The length goes in as a pointer because it works both ways: the room in reply on entry, the
    // number of bytes received afterwards. RunRoutine relies on this.
    StorePointer(record + RoutineRecord::kReplyLength, replyLength);
    return DLL_StartAction(handle, kActionRoutineControl, nullptr, baudRate, net, timeValue, kZovUdsParamsSize,
                           params, sizeof record, record);
}

ZOV_UDS_EXPORT int32_t DLL_RoutineControlCheckFile(uint32_t handle, uint32_t baudRate, uint32_t net,
                                                   uint32_t timeValue, const uint8_t* params, const uint8_t* option,
                                                   uint32_t optionLength, uint8_t* reply, uint32_t* replyLength) {
    // This routine offers no choice of sub-function; it is always 1, start.
    return RunRoutine(handle, baudRate, net, timeValue, params, 0x0300, 1, option, optionLength, reply, replyLength);
}

ZOV_UDS_EXPORT int32_t DLL_RoutineControlInstall(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                                                 const uint8_t* params, uint32_t subFunction, const uint8_t* option,
                                                 uint32_t optionLength, uint8_t* reply, uint32_t* replyLength) {
    return RunRoutine(handle, baudRate, net, timeValue, params, 0x0301, subFunction, option, optionLength, reply,
                      replyLength);
}

ZOV_UDS_EXPORT int32_t DLL_RoutineControlCopyFile(uint32_t handle, uint32_t baudRate, uint32_t net,
                                                  uint32_t timeValue, const uint8_t* params, uint32_t subFunction,
                                                  const uint8_t* option, uint32_t optionLength, uint8_t* reply,
                                                  uint32_t* replyLength) {
    return RunRoutine(handle, baudRate, net, timeValue, params, 0x0302, subFunction, option, optionLength, reply,
                      replyLength);
}

ZOV_UDS_EXPORT int32_t DLL_RoutineControlActivateParameter(uint32_t handle, uint32_t baudRate, uint32_t net,
                                                           uint32_t timeValue, const uint8_t* params,
                                                           uint32_t subFunction, const uint8_t* option,
                                                           uint32_t optionLength, uint8_t* reply,
                                                           uint32_t* replyLength) {
    return RunRoutine(handle, baudRate, net, timeValue, params, 0x0303, subFunction, option, optionLength, reply,
                      replyLength);
}

ZOV_UDS_EXPORT int32_t DLL_RequestFileTransfer(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                                               const uint8_t* params, uint32_t mode, const uint8_t* path,
                                               uint32_t pathLength, uint32_t dataFormat, uint32_t sizeLength,
                                               uint64_t* uncompressedSize, uint64_t* compressedSize,
                                               ZovUdsFileData dataFunction) {
    if (!params || !path) return kZovUdsMissingArgument;
    const bool deleting = mode == 2;
    // Deleting transfers no file data, so mode 2 may leave out the function and both sizes;
    // missing sizes enter the record as 0.
    if (!deleting && (!dataFunction || !uncompressedSize || !compressedSize)) return kZovUdsMissingArgument;
    // Modes 1 and 3 add and replace a file in ISO 14229 and announce its sizes, so they need a
    // size field of 1 to 8 bytes; the other modes may pass 0.
    if (mode < 1 || mode > 5 || sizeLength > 8 || (sizeLength == 0 && (mode == 1 || mode == 3)) || pathLength == 0)
        return kZovUdsBadValue;
    uint8_t record[FileTransferRecord::kSize];
    record[FileTransferRecord::kMode] = uint8_t(mode);
    StorePointer(record + FileTransferRecord::kPath, path);
    Platform::StoreLE32(record + FileTransferRecord::kPathLength, pathLength);
    record[FileTransferRecord::kDataFormat] = uint8_t(dataFormat);
    record[FileTransferRecord::kSizeLength] = uint8_t(sizeLength);
    Platform::StoreLE64(record + FileTransferRecord::kUncompressed, uncompressedSize ? *uncompressedSize : 0);
    Platform::StoreLE64(record + FileTransferRecord::kCompressed, compressedSize ? *compressedSize : 0);
    StorePointer(record + FileTransferRecord::kDataFunction, reinterpret_cast<const void*>(dataFunction));
    const int32_t r = DLL_StartAction(handle, kActionFileTransfer, nullptr, baudRate, net, timeValue,
                                      kZovUdsParamsSize, params, sizeof record, record);
    // The sizes are read back from the record whatever the result, so a failed action also writes
    // to both. Mode 2 is left out because its pointers may be null.
    if (!deleting) {
        *uncompressedSize = Platform::LoadLE64(record + FileTransferRecord::kUncompressed);
        *compressedSize = Platform::LoadLE64(record + FileTransferRecord::kCompressed);
    }
    return r;
}
