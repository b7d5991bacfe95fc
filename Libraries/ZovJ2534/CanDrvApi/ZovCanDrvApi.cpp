// The CAN driver access class: binding, the common frame of every driver call, and the
// operations with behaviour of their own.

#include "Zov/J2534/ZovCanDrvApi.h"

#include "DriverFunctions.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/ThreadHelpers.h"
#include "Zov/Platform/TraceSwitch.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Platform = Zov::Platform;
namespace CanDrv = Zov::CanDrv;
using Zov::Platform::NamedEvent;
using Zov::Platform::SharedLibrary;

namespace {

// Stands in the place of the answer for a special net in Common, so it must differ from any code
// an operation wants to return there.
constexpr uint32_t kNoNetCheck = 0xFFFFFFFF;  // the operation runs on nets 102 and 104 too
// Lies outside the -500 to -1 family, which is why MapDriverResult tests for it separately.
constexpr int32_t kDriverGeneralFailure = -65536;
// Upper limit, in characters, that SetText and AppendText enforce on the stored text.
constexpr size_t kMaxText = 260;

// Names of status events are unique across processes: the driver sets them from whichever
// process causes the status change, so a bare per-process counter would let two processes'
// objects wake each other.
std::atomic<uint32_t> gEventCounter{0};
// Names held by live processes of other PID namespaces with this process's id passed over at most.
constexpr int kStatusEventNameAttempts = 64;

// Turns a driver result into a library code. Zero stays zero, the general failure has its own
// code, and -500 to -1 move above 0x10000. Anything else passes through with its bits unchanged
// and is described in unmappedText, which may be null when the caller has nowhere to keep a text.
uint32_t MapDriverResult(int32_t result, std::string* unmappedText) {
    if (result == 0) return 0;
    if (result == kDriverGeneralFailure) return KVADRALIB_NOSUCCESS;
    // Subtracting a negative result adds its size: -1 becomes 0x10001 and -500 becomes 0x101F4.
    if (result >= -500 && result <= -1) return uint32_t(0x10000 - result);
    if (unmappedText)
        *unmappedText = Platform::FormatTraceText(
            kMaxText, "\nZovCanDrvApiLib: MapKvadraErrorCodes, Error from ZovCanDrv.dll (0x%08X) not mapped!",
            uint32_t(result));
    // For example, -501 is just outside the family and comes back as 0xFFFFFE0B.
    return uint32_t(result);
}

// Chooses the route in SetSTmin: nets listed here get the instruction record, the others get a
// transmit delay.
bool NetTakesInstruction182(uint32_t net) {
    static constexpr uint32_t kNets[] = {21, 22, 72, 73, 74, 75, 105, 117, 118};
    return std::find(std::begin(kNets), std::end(kNets), net) != std::end(kNets);
}

}  // namespace

IZovCanDrvApi::~IZovCanDrvApi() = default;

// Works without any bound table: the library object is local to this call, and there is no object
// text to fill, so an unmapped result is returned without a description. CZovCanDrvApi overrides
// this with its own loaded driver.
uint32_t IZovCanDrvApi::createCustomSharedMemory(const char* name, uint32_t sizeHigh, uint32_t sizeLow,
                                                 uint32_t protect) {
    SharedLibrary driver;
    if (driver.LoadBeside("ZovCanDrv.DLL", reinterpret_cast<const void*>(&MapDriverResult)) !=
        Platform::LibraryStatus::Success)
        return KVADRALIB_CANT_LOAD_ZOVCANDRVDLL;
    auto create = driver.FunctionNamed<decltype(&::createCustomSharedMemory)>("createCustomSharedMemory");
    if (!create) return KVADRALIB_INTERFACEFUNCTION_UNKNOWN;
    return MapDriverResult(create(name, sizeHigh, sizeLow, protect), nullptr);
}

// Loads nothing yet. The function table exists from here on, so the other methods can test its
// slots without checking fn_ itself, but until LoadDriver has run those slots are null.
CZovCanDrvApi::CZovCanDrvApi(std::string driverName)
    : driverName_(std::move(driverName)),
      library_(std::make_unique<SharedLibrary>()),
      fn_(std::make_unique<ZovCanDrvFunctions>()) {}

// The order matters: the status thread uses the handle, the event and a driver function, so it has
// to end before any of them goes. Unbinding comes last because closing the handle still calls into
// the driver.
CZovCanDrvApi::~CZovCanDrvApi() {
    StopStatusThread();
    if (handle_.load() && fn_->close) fn_->close(handle_.load());
    handle_ = 0;
    statusEvent_.reset();
    UnbindAll();
}

// ---- text, pending status error --------------------------------------------------------

void CZovCanDrvApi::SetText(std::string text) {
    // The cut is made before taking the lock, which then covers only the swap of the text.
    if (text.size() > kMaxText) text.resize(kMaxText);
    std::lock_guard lock(textLock_);
    text_ = std::move(text);
}

// The limit applies to old and new text together, so what is appended to an already full text is
// lost.
void CZovCanDrvApi::AppendText(const std::string& text) {
    std::lock_guard lock(textLock_);
    text_ += text;
    if (text_.size() > kMaxText) text_.resize(kMaxText);
}

// Returns a copy made under the lock, so the caller's string stays valid while another thread
// replaces the text.
std::string CZovCanDrvApi::LastErrorText() const {
    std::lock_guard lock(textLock_);
    return text_;
}

// The name outlives the event: canClose drops the event but leaves the name. It is empty when
// canOpen could not create an event.
std::string CZovCanDrvApi::StatusEventName() const { return eventName_; }

// Reading and clearing in one atomic step hands each stored error to one caller, and an overflow
// set by the status thread in between is not wiped unseen.
uint32_t CZovCanDrvApi::TakePending() { return pending_.exchange(0); }

// With check set, a pending overflow takes precedence over the result, even over a 0 from a read
// that delivered frames. Only canRead asks for that; the other callers leave the pending error for
// the next read.
uint32_t CZovCanDrvApi::MapKvadraErrorCodes(int32_t result, bool check) {
    if (check) {
        if (uint32_t pending = TakePending()) return pending;
    }
    std::string unmapped;
    uint32_t code = MapDriverResult(result, &unmapped);
    // Replaces the text the caller has just set, so for an unmapped result the "not mapped"
    // message is the one that remains.
    if (!unmapped.empty()) SetText(std::move(unmapped));
    return code;
}

// Steps of every driver call: not bound, nets 102/104, the call, text and mapping.
template <class Call>
uint32_t CZovCanDrvApi::Common(bool bound, uint32_t onSpecialNet, const char* name, Call call) {
    // Must come first, because the callable dereferences the slot that this flag stands for.
    // Offline, a missing function counts as done and answers 0.
    if (!bound) return offline_ ? 0 : KVADRALIB_CANT_LOAD_ZOVCANDRVDLL;
    // The driver is not called here: canClearBuffer, for instance, answers 0 on such a net, while
    // canStatus answers KVADRALIB_NOSUCCESS.
    if (onSpecialNet != kNoNetCheck && OnSpecialNet()) return onSpecialNet;
    return CallDriver(name, 1, call);
}

// The call itself, up to `tries` times until the driver answers 0; the last refusal is kept as the
// object's text and mapped.
template <class Call>
uint32_t CZovCanDrvApi::CallDriver(const char* name, int tries, Call call) {
    // Read once, so that every retry and the error text refer to the same handle.
    const int32_t h = handle_.load();
    int32_t result = 0;
    // A success returns at once and leaves the stored text alone, so LastErrorText may still
    // describe an earlier failure.
    for (int attempt = 0; attempt < tries; ++attempt)
        if ((result = call(h)) == 0) return 0;
    SetText(Platform::FormatTraceText(kMaxText, "\nZovCanDrvApiLib: %s(0x%04X) returns %d!", name,
                                      uint32_t(h), result));
    // Passing false keeps a pending receive overflow in place for canRead.
    return MapKvadraErrorCodes(result, false);
}

// ---- binding ---------------------------------------------------------------------------

void CZovCanDrvApi::UnbindAll() {
    *fn_ = ZovCanDrvFunctions{};
    // Unloading comes after the table has been cleared, so no slot is left pointing into a library
    // that is gone.
    library_->Unload();
}

// May be called again: a loaded library and bound slots are kept, and only the gaps are filled.
// When a required entry is missing it stops there, leaving the earlier slots bound and the text
// naming the entry.
uint32_t CZovCanDrvApi::LoadDriver() {
    if (offline_) return 0;
    traceSwitch_ = Platform::ReadTraceSwitch(Platform::kTraceKeyCanDriverAccess);
    if (!library_->IsLoaded() &&
        library_->LoadBeside(driverName_, reinterpret_cast<const void*>(&MapDriverResult)) !=
            Platform::LibraryStatus::Success) {
        SetText(Platform::FormatTraceText(kMaxText, "\nZovCanDrvApiLib: LoadLibrary(%s) failed",
                                          driverName_.c_str()));
        return KVADRALIB_CANT_LOAD_ZOVCANDRVDLL;
    }
    ZovCanDrvFunctions& f = *fn_;
    // Binds `slot` unless bound; false (with the text) when the driver lacks it.
    auto bind = [&](auto& slot, const char* name, bool required) {
        if (slot) return true;
        slot = library_->FunctionNamed<std::remove_reference_t<decltype(slot)>>(name);
        if (slot) return true;
        // An optional entry passed through here also leaves a text when absent, so LoadDriver can
        // return 0 and still have set a message about canGetCanLevel or canSetTxTimeout.
        if (required || name[0])
            SetText(Platform::FormatTraceText(kMaxText, "\nZovCanDrvApiLib: GetProcAddress %s (%s) failed!",
                                              name, driverName_.c_str()));
        return !required;
    };
    auto fail = [] { return KVADRALIB_INTERFACEFUNCTION_UNKNOWN; };

    // The chain stops at the first missing entry, so the text names that one and the slots after
    // it stay null.
    if (!bind(f.open, "canOpen", true) || !bind(f.close, "canClose", true) || !bind(f.send, "canSend", true) ||
        !bind(f.setBaudrateForce, "canSetBaudrateForce", true) || !bind(f.read, "canRead", true) ||
        !bind(f.setFilterMode, "canSetFilterMode", true) || !bind(f.setFilterJ2534, "canSetFilterJ2534", true) ||
        !bind(f.breakRead, "canBreakcanRead", true) || !bind(f.getTimeout, "canGetTimeout", true) ||
        !bind(f.setTimeout, "canSetTimeout", true) || !bind(f.enableAllIds, "canEnableAllIds", true))
        return fail();
    // The write entry: the confirmed transmit where the driver has it, else the plain write.
    if (!f.write) {
        // Looked up directly instead of through bind, so a driver without the confirmed transmit
        // leaves no error text. Only when canWrite is missing too does the load fail.
        f.write = library_->FunctionNamed<decltype(f.write)>("canConfirmedTransmit");
        if (!f.write && !bind(f.write, "canWrite", true)) return fail();
    }
    if (!bind(f.setFilterJ2534_2, "canSetFilterJ2534_2", true) || !bind(f.clearBuffer, "canClearBuffer", true) ||
        !bind(f.deleteFilterJ2534_2, "canDeleteFilterJ2534_2", true) || !bind(f.status, "canStatus", true) ||
        !bind(f.instruction, "canInstruction", true) ||
        !bind(f.deleteFilterJ2534, "canDeleteFilterJ2534", true) || !bind(f.setTxDelay, "canSetTxDelay", true) ||
        !bind(f.setOwner, "canSetOwner", true) || !bind(f.getBusloadExtended, "canGetBusloadExtended", true) ||
        !bind(f.getEepromAccess, "canGetEepromAccess", true) || !bind(f.readEeprom, "canReadEeprom", true) ||
        !bind(f.writeEeprom, "canWriteEeprom", true) ||
        !bind(f.closeEepromAccess, "canCloseEepromAccess", true) ||
        !bind(f.getCounterExtended, "canGetCounterExtended", true))
        return fail();
    // The answer is ignored on purpose. With the slot null, the wrapper canGetCanLevel reports
    // KVADRALIB_CANT_LOAD_ZOVCANDRVDLL through Common.
    bind(f.getCanLevel, "canGetCanLevel", false);
    if (!bind(f.getNumberOfConnectedDevices, "canGetNumberOfConnectedDevices", true) ||
        !bind(f.getDeviceList, "canGetDeviceList", true))
        return fail();
    bind(f.setTxTimeout, "canSetTxTimeout", false);
    if (!bind(f.createCustomSharedMemory, "createCustomSharedMemory", true)) return fail();
    // Extras, bound silently where present.
    auto quiet = [&](auto& slot, const char* name) {
        // Unlike bind, this records no text and cannot make the load fail.
        if (!slot) slot = library_->FunctionNamed<std::remove_reference_t<decltype(slot)>>(name);
    };
    quiet(f.getCanLevelHist, "canGetCanLevelHist");
    quiet(f.getDiffTimeLastFrame, "canGetDiffTimeLastFrame");
    quiet(f.getHWSerialNumber, "canGetHWSerialNumber");
    quiet(f.queryRunningVersion, "queryRunningVersion");
    quiet(f.setApplicationFlags, "setApplicationFlags");
    quiet(f.getApplicationFlags, "getApplicationFlags");
    quiet(f.instruction2, "canInstruction2");
    return 0;
}

// Going offline closes the handle and unloads the driver; going online loads it again and returns
// that outcome, but does not reopen a net, so canOpen has to follow.
uint32_t CZovCanDrvApi::SetOfflineMode(bool on) {
    if (on == offline_) return 0;
    if (!on) {
        // Cleared before loading, because LoadDriver returns 0 at once while the object is
        // offline.
        offline_ = false;
        return LoadDriver();
    }
    // Same order as in the destructor: thread, handle, event, and the library last.
    StopStatusThread();
    if (handle_.load() && fn_->close) fn_->close(handle_.load());
    handle_ = 0;
    statusEvent_.reset();
    UnbindAll();
    offline_ = true;
    return 0;
}

// ---- open, close, status thread --------------------------------------------------------

uint32_t CZovCanDrvApi::canOpen(uint32_t net, uint32_t flags, uint32_t x, uint32_t y, uint32_t z) {
    // Offline, the open succeeds without a handle; handle_ stays 0 and a later canClose has
    // nothing to do.
    if (offline_ && !fn_->open) return 0;
    softwareDelay_ = false;
    // No ordinary delay equals -1, so the first canSetTxDelay after an open, even with 0, reaches
    // the driver instead of passing for a repeat. The caches below are reset for the same reason.
    sendDelay_ = -1;
    cache182Second_ = 0xFFFFFFFF;
    std::fill(std::begin(cache101_), std::end(cache101_), 0xFFFFFFFF);

    // A handle left open by an earlier canOpen is closed first: its status thread and event
    // belong to it, and a second open must not leave them behind.
    if (handle_.load() && fn_->close) canClose();

    // A name no live process holds: one an ended process with our id left goes, and one that a
    // live process of another PID namespace with our id holds is passed over.
    std::error_code ec;
    statusEvent_.reset();
    for (int attempt = 0; attempt < kStatusEventNameAttempts && !statusEvent_; ++attempt) {
        // In process 1234 the first name is SpMyErEv1234.1. Each attempt uses up a number, so a
        // retry never repeats a name from this process until the counter wraps.
        eventName_ = "SpMyErEv" + std::to_string(Platform::CurrentProcessId()) + "." +
                     std::to_string(gEventCounter.fetch_add(1) + 1);
        NamedEvent::RemoveUnheld(eventName_);
        bool created = false;
        statusEvent_ = NamedEvent::Open(eventName_, false, false, ec, &created);
        // The event could not be opened at all, so other names are not tried; ec keeps the reason
        // for the text below.
        if (!statusEvent_) break;
        // An event that already existed belongs to someone else, and sharing it would mix up
        // wake-ups. Setting ec here gives the text a reason should all the attempts end this way.
        if (!created) {
            statusEvent_.reset();
            ec = std::make_error_code(std::errc::file_exists);
        }
    }
    // A missing event does not stop the open. The driver is then given no event name and the
    // status thread idles, so receive overflows are not reported through it.
    if (!statusEvent_) {
        if (traceSwitch_)
            SetText(Platform::FormatTraceText(kMaxText,
                                              "\nZovCanDrvApiLib: CreateEventW returns Handle: %08X, %s", 0u,
                                              ec.message().c_str()));
        eventName_.clear();
    }
    if (!fn_->open) return KVADRALIB_CANT_LOAD_ZOVCANDRVDLL;
    net_ = net;
    // An overflow left from the previous handle must not show up in the first read of the new one.
    pending_ = 0;
    int32_t handle = 0;
    // The extra bits go only to the driver: net 21 with flags 0 is passed as 0x80000015 and 2.
    // net_ and the error text keep the caller's values.
    const int32_t result = fn_->open(net | 0x80000000u, flags | 2, x, y, z, firstName_, secondName_,
                                     eventName_.empty() ? nullptr : eventName_.c_str(), &handle);
    if (result != 0) {
        SetText(Platform::FormatTraceText(
            kMaxText,
            "\nZovCanDrvApiLib: canOpen(%u, %u, %u, %u, %u, %s, %s, %s, Handle: 0x%04X)  returns %d!", net,
            flags, x, y, z, firstName_, secondName_, eventName_.c_str(), uint32_t(handle), result));
        statusEvent_.reset();
        return MapKvadraErrorCodes(result, false);
    }
    // Has to be stored before the thread starts, since StatusLoop reads the handle just once, at
    // its beginning.
    handle_ = handle;
    StartStatusThread();
    return 0;
}

// Without an open handle this answers 0, so closing twice does no harm.
uint32_t CZovCanDrvApi::canClose() {
    if (!fn_->close) return offline_ ? 0 : KVADRALIB_CANT_LOAD_ZOVCANDRVDLL;
    const int32_t h = handle_.load();
    if (!h) return 0;
    // The loop holds a plain pointer to the event, so the thread must be joined before the event
    // is released on the next line.
    StopStatusThread();
    statusEvent_.reset();
    const int32_t result = fn_->close(h);
    // The handle is given up even if the driver refuses to close it; the refusal is still returned
    // to the caller.
    handle_ = 0;
    pending_ = 0;
    if (result == 0) return 0;
    SetText(Platform::FormatTraceText(kMaxText, "\nZovCanDrvApiLib: canClose(0x%04X) returns %d!",
                                      uint32_t(h), result));
    return MapKvadraErrorCodes(result, false);
}

// statusState_ is 0 with no thread, 2 while starting, 3 when running and 4 when asked to stop. A
// thread that cannot be created only adds to the text, so canOpen still succeeds, without overflow
// reporting.
void CZovCanDrvApi::StartStatusThread() {
    statusState_ = 2;
    try {
        statusThread_ = std::thread([this] { StatusLoop(); });
    } catch (const std::system_error&) {
        statusState_ = 0;
        AppendText("\nZovCanDrvApiLib: ErrorThread fn_StartThread failed!");
        return;
    }
    // Moves 2 to 3 only if nothing else has changed the state; a plain store could overwrite a
    // stop request of 4 and leave the loop running.
    int expected = 2;
    statusState_.compare_exchange_strong(expected, 3);
}

// Does nothing if no thread was started. The join waits for the current pass of the loop, about 20
// ms plus a status call. It must not run on the status thread, which cannot join itself.
void CZovCanDrvApi::StopStatusThread() {
    if (!statusThread_.joinable()) return;
    statusState_ = 4;
    statusThread_.join();
    statusState_ = 0;
}

// Waits for the driver's status event and turns a receive overflow into the handle's pending
// error, which the next read answers once.
void CZovCanDrvApi::StatusLoop() {
    Platform::SetCurrentThreadName("ZovCanDrvStatus");
    using namespace std::chrono_literals;
    // Handle, function and event are copied once for the thread's whole life, which is why each
    // teardown path stops the thread before changing them.
    const int32_t h = handle_.load();
    const auto status = fn_->status;
    NamedEvent* event = statusEvent_.get();
    // Covers both 2 and 3, so the loop also runs if it gets going before StartStatusThread has
    // marked it as running.
    while (statusState_.load() <= 3) {
        // Nothing to wait for: the thread just sleeps in short steps until it is told to stop.
        if (!status || !h || !event) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        // The short timeout lets the loop look at the stop request regularly even when the driver
        // never signals.
        if (!event->Wait(10ms)) continue;
        std::this_thread::sleep_for(10ms);  // let a burst of lost frames finish before reading
        uint8_t record[64] = {};
        // A failed status query is dropped without a text; the loop goes back to waiting for the
        // next signal.
        if (status(h, record) != 0) continue;
        const uint16_t word = Platform::LoadLE16(record + CanDrv::kStatusWordOffset);
        // If both bits are set, this one wins. pending_ holds a single code, so a later overflow
        // replaces one that no read has fetched yet.
        if (word & CanDrv::kStatusRxOverflow)
            pending_ = KVADRALIB_RBUFOVERFLOW;
        else if (word & CanDrv::kStatusHwRxOverflow)
            pending_ = KVADRALIB_HWRBUFOVERFLOW;
    }
}

// ---- frames ----------------------------------------------------------------------------

uint32_t CZovCanDrvApi::canSend(CMSG* frames, int32_t* count) {
    // When the driver has refused the delay, sending is paced here and goes through the write
    // entry instead of canSend. The pause is per call, not per frame: ten frames with a delay of 5
    // wait 5 ms once.
    if (softwareDelay_ && sendDelay_ > 0 && fn_->write) {
        // Checked before the sleep, so that a refusal does not cost the caller the delay.
        if (OnSpecialNet()) return KVADRALIB_NOSUCCESS;
        std::this_thread::sleep_for(std::chrono::milliseconds(sendDelay_));
        return Common(true, KVADRALIB_NOSUCCESS, "canWrite", [&](int32_t h) { return fn_->write(h, frames, count); });
    }
    return Common(fn_->send, KVADRALIB_NOSUCCESS, "canSend", [&](int32_t h) { return fn_->send(h, frames, count); });
}

uint32_t CZovCanDrvApi::canWrite(CMSG* frames, int32_t* count) {
    // The pause is skipped where the driver will not be called, that is with an unbound entry or
    // on a special net, where the answer is 0.
    if (softwareDelay_ && sendDelay_ > 0 && fn_->write && !OnSpecialNet())
        std::this_thread::sleep_for(std::chrono::milliseconds(sendDelay_));
    return Common(fn_->write, 0, "canWrite", [&](int32_t h) { return fn_->write(h, frames, count); });
}

// Does not go through Common, because a read has to clear the count on failure, treat a timeout
// quietly and deliver the pending overflow.
uint32_t CZovCanDrvApi::canRead(CMSG* frames, int32_t* count) {
    if (!fn_->read) {
        if (offline_ && count) *count = 0;  // nothing arrives without a driver
        return offline_ ? 0 : KVADRALIB_CANT_LOAD_ZOVCANDRVDLL;
    }
    if (OnSpecialNet()) return KVADRALIB_NOSUCCESS;
    const int32_t h = handle_.load();
    const int32_t result = fn_->read(h, frames, count);
    if (result != 0) {
        // Keeps the caller from processing frames after a failed read on the strength of the count
        // it passed in.
        if (count) *count = 0;
        // A timeout is the normal outcome on a quiet bus, so it leaves the stored text untouched,
        // though its mapped code is still returned.
        if (result != CanDrv::kCanErrRxTimeout) {
            if (frames)
                SetText(Platform::FormatTraceText(
                    kMaxText, "\nZovCanDrvApiLib: canRead(0x%04X, Id: 0x%X, Len: %u) returns %d!",
                    uint32_t(h), frames[0].id, frames[0].len, result));
            else
                SetText(Platform::FormatTraceText(kMaxText, "\nZovCanDrvApiLib: canRead(0x%04X) returns %d!",
                                                  uint32_t(h), result));
        }
    }
    // A receive overflow that the status thread saw reaches the reader once, with this read.
    return MapKvadraErrorCodes(result, true);
}

uint32_t CZovCanDrvApi::canBreakcanRead() {
    return Common(fn_->breakRead, 0, "canBreakcanRead", [&](int32_t h) { return fn_->breakRead(h); });
}

uint32_t CZovCanDrvApi::canClearBuffer() {
    return Common(fn_->clearBuffer, 0, "canClearBuffer", [&](int32_t h) { return fn_->clearBuffer(h); });
}

// ---- settings --------------------------------------------------------------------------

uint32_t CZovCanDrvApi::canSetBaudrate(uint32_t index) {
    // The driver's forcing variant is the one used, and error texts carry that name.
    return Common(fn_->setBaudrateForce, 0, "canSetBaudrateForce",
                  [&](int32_t h) { return fn_->setBaudrateForce(h, index); });
}

uint32_t CZovCanDrvApi::canSetFilterMode(uint32_t mode) {
    return Common(fn_->setFilterMode, 0, "canSetFilterMode", [&](int32_t h) { return fn_->setFilterMode(h, mode); });
}

uint32_t CZovCanDrvApi::canSetFilterJ2534(uint32_t mode, uint32_t start, uint32_t stop) {
    return Common(fn_->setFilterJ2534, 0, "canSetFilterJ2534",
                  [&](int32_t h) { return fn_->setFilterJ2534(h, mode, start, stop); });
}

uint32_t CZovCanDrvApi::canSetFilterJ2534_2(uint32_t mode, uint32_t maskId, uint32_t maskLow, uint32_t maskHigh,
                                            uint32_t patternId, uint32_t patternLow, uint32_t patternHigh) {
    return Common(fn_->setFilterJ2534_2, 0, "canSetFilterJ2534_2", [&](int32_t h) {
        return fn_->setFilterJ2534_2(h, mode, maskId, maskLow, maskHigh, patternId, patternLow, patternHigh);
    });
}

uint32_t CZovCanDrvApi::canDeleteFilterJ2534() {
    return Common(fn_->deleteFilterJ2534, 0, "canDeleteFilterJ2534",
                  [&](int32_t h) { return fn_->deleteFilterJ2534(h); });
}

uint32_t CZovCanDrvApi::canDeleteFilterJ2534_2() {
    return Common(fn_->deleteFilterJ2534_2, 0, "canDeleteFilterJ2534_2",
                  [&](int32_t h) { return fn_->deleteFilterJ2534_2(h); });
}

// The driver takes a number here, so the flag is passed as 1 or 0.
uint32_t CZovCanDrvApi::canEnableAllIds(bool enable) {
    return Common(fn_->enableAllIds, 0, "canEnableAllIds",
                  [&](int32_t h) { return fn_->enableAllIds(h, enable ? 1 : 0); });
}

uint32_t CZovCanDrvApi::canGetTimeout(uint32_t type, int32_t* time) {
    return Common(fn_->getTimeout, 0, "canGetTimeout", [&](int32_t h) { return fn_->getTimeout(h, type, time); });
}

uint32_t CZovCanDrvApi::canSetTimeout(uint32_t type, int32_t time) {
    return Common(fn_->setTimeout, 0, "canSetTimeout", [&](int32_t h) { return fn_->setTimeout(h, type, time); });
}

// LoadDriver accepts a driver without this entry; the call then answers
// KVADRALIB_CANT_LOAD_ZOVCANDRVDLL even though the library is loaded.
uint32_t CZovCanDrvApi::canSetTxTimeout(int32_t time) {
    return Common(fn_->setTxTimeout, 0, "canSetTxTimeout", [&](int32_t h) { return fn_->setTxTimeout(h, time); });
}

// Example: if the driver refuses 5, sendDelay_ becomes 5 and softwareDelay_ true, and canSend and
// canWrite then sleep 5 ms before each call. A following 0 is a new value, so it goes to the
// driver and our own pacing ends.
uint32_t CZovCanDrvApi::canSetTxDelay(int32_t delayMs) {
    if (!fn_->setTxDelay) {
        softwareDelay_ = false;
        return offline_ ? 0 : KVADRALIB_CANT_LOAD_ZOVCANDRVDLL;
    }
    // The same delay again keeps whatever pacing is in force (the driver's, or ours when the
    // driver refused it); only a new delay goes to the driver.
    if (OnSpecialNet() || delayMs == sendDelay_) return 0;
    softwareDelay_ = false;
    const int32_t h = handle_.load();
    const int32_t result = fn_->setTxDelay(h, delayMs);
    // Remembered whether or not the driver accepted it, since canSend and canWrite take their
    // sleep time from here.
    sendDelay_ = delayMs;
    if (result == 0) return 0;
    // The class paces the sends itself, so the caller's delay holds either way: the refusal is
    // kept as the object's text only, and the answer is 0.
    if (delayMs != 0) softwareDelay_ = true;
    SetText(Platform::FormatTraceText(kMaxText, "\nZovCanDrvApiLib: canSetTxDelay(0x%04X, %d) returns %d!",
                                      uint32_t(h), delayMs, result));
    MapKvadraErrorCodes(result, false);  // names a result outside the family in the text
    return 0;
}

// The record must hold at least six words for a receive setting and four for an STmin instruction,
// as the comparisons below read that far. A setting equal to the remembered one answers 0 without
// a driver call.
uint32_t CZovCanDrvApi::canInstruction(const uint32_t* record) {
    if (!fn_->instruction) return offline_ ? 0 : KVADRALIB_CANT_LOAD_ZOVCANDRVDLL;
    if (!record) return KVADRALIB_INVALID_PARAMETER;
    if (OnSpecialNet()) return KVADRALIB_NOSUCCESS;
    // sendDelay_ is shared with canSetTxDelay, so a different delay set there makes the same STmin
    // record count as new again.
    if (record[0] == kCanInstructionStmin) {
        if (int32_t(record[2]) == sendDelay_ && record[3] == cache182Second_) return 0;
        sendDelay_ = int32_t(record[2]);
        cache182Second_ = record[3];
    } else if (record[0] == kCanInstructionReceiveSetting) {
        if (std::equal(record + 2, record + 6, cache101_)) return 0;
        std::copy(record + 2, record + 6, cache101_);
    }
    // Up to three calls in a row, without a pause; only the last refusal is reported.
    return CallDriver("canInstruction", 3, [&](int32_t h) { return fn_->instruction(h, record); });
}

// Same checks and retries as canInstruction, but nothing is remembered, so a repeated record goes
// to the driver each time.
uint32_t CZovCanDrvApi::canInstruction2(const uint32_t* record) {
    if (!fn_->instruction2) return offline_ ? 0 : KVADRALIB_CANT_LOAD_ZOVCANDRVDLL;
    if (!record) return KVADRALIB_INVALID_PARAMETER;
    if (OnSpecialNet()) return KVADRALIB_NOSUCCESS;
    return CallDriver("canInstruction2", 3, [&](int32_t h) { return fn_->instruction2(h, record); });
}

// On a listed net, 5 becomes 2 * 5 + 1 = 11 in words 2 and 3 of the record, while 0 stays 0. On
// other nets the number is handed on unchanged as a transmit delay in milliseconds.
uint32_t CZovCanDrvApi::SetSTmin(uint32_t stmin) {
    if (!NetTakesInstruction182(net_)) return canSetTxDelay(int32_t(stmin));
    const uint32_t value = stmin ? 2 * stmin + 1 : 0;
    const uint32_t record[6] = {kCanInstructionStmin, 0, value, value, 0, 0};
    return canInstruction(record);
}

// ---- records and information -----------------------------------------------------------

uint32_t CZovCanDrvApi::canStatus(void* record) {
    // The caller supplies a buffer large enough for the driver's record; StatusLoop uses 64 bytes
    // for the same call. On a special net or offline it is left unfilled.
    return Common(fn_->status, KVADRALIB_NOSUCCESS, "canStatus", [&](int32_t h) { return fn_->status(h, record); });
}

uint32_t CZovCanDrvApi::canGetBusloadExtended(void* record) {
    return Common(fn_->getBusloadExtended, KVADRALIB_NOSUCCESS, "canGetBusloadExtended",
                  [&](int32_t h) { return fn_->getBusloadExtended(h, record); });
}

uint32_t CZovCanDrvApi::canGetCounterExtended(void* record) {
    return Common(fn_->getCounterExtended, KVADRALIB_NOSUCCESS, "canGetCounterExtended",
                  [&](int32_t h) { return fn_->getCounterExtended(h, record); });
}

// The length is passed on unchecked, so data must have room for that many bytes. It stays
// untouched when the driver is not called.
uint32_t CZovCanDrvApi::canReadEeprom(uint32_t address, uint32_t length, uint8_t* data) {
    return Common(fn_->readEeprom, KVADRALIB_NOSUCCESS, "canReadEeprom",
                  [&](int32_t h) { return fn_->readEeprom(h, address, length, data); });
}

uint32_t CZovCanDrvApi::canWriteEeprom(uint32_t address, uint32_t length, const uint8_t* data) {
    return Common(fn_->writeEeprom, KVADRALIB_NOSUCCESS, "canWriteEeprom",
                  [&](int32_t h) { return fn_->writeEeprom(h, address, length, data); });
}

// The mode is stored first because RenewEepromAccess repeats the request with it. The access value
// is cleared only when the driver is really called, so on a special net the caller's variable
// keeps its old content.
uint32_t CZovCanDrvApi::canGetEepromAccess(uint32_t mode, int32_t* access) {
    eepromMode_ = mode;
    return Common(fn_->getEepromAccess, KVADRALIB_NOSUCCESS, "canGetEepromAccess", [&](int32_t h) {
        if (access) *access = 0;
        return fn_->getEepromAccess(h, mode, access);
    });
}

// Sends the caller's value in through the parameter that canGetEepromAccess uses for its result.
// The driver works on a local copy, so whatever it writes back is discarded.
uint32_t CZovCanDrvApi::RenewEepromAccess(uint32_t value) {
    int32_t copy = int32_t(value);
    return Common(fn_->getEepromAccess, KVADRALIB_NOSUCCESS, "canGetEepromAccess",
                  [&](int32_t h) { return fn_->getEepromAccess(h, eepromMode_, &copy); });
}

// Forgets the mode even if the driver refuses; a renewal after this would ask with mode 0.
uint32_t CZovCanDrvApi::canCloseEepromAccess() {
    eepromMode_ = 0;
    return Common(fn_->closeEepromAccess, KVADRALIB_NOSUCCESS, "canCloseEepromAccess",
                  [&](int32_t h) { return fn_->closeEepromAccess(h); });
}

uint32_t CZovCanDrvApi::canGetCanLevel(uint32_t mode, uint32_t x, double* level, uint32_t* value) {
    return Common(fn_->getCanLevel, KVADRALIB_NOSUCCESS, "canGetCanLevel",
                  [&](int32_t h) { return fn_->getCanLevel(h, mode, x, level, value); });
}

// Bound silently by LoadDriver, so a driver without it shows up only here, as
// KVADRALIB_CANT_LOAD_ZOVCANDRVDLL.
uint32_t CZovCanDrvApi::canGetCanLevelHist(uint32_t flag, void* record) {
    return Common(fn_->getCanLevelHist, KVADRALIB_NOSUCCESS, "canGetCanLevelHist",
                  [&](int32_t h) { return fn_->getCanLevelHist(h, flag, record); });
}

uint32_t CZovCanDrvApi::canGetDiffTimeLastFrame(uint32_t* time100us) {
    return Common(fn_->getDiffTimeLastFrame, KVADRALIB_NOSUCCESS, "canGetDiffTimeLastFrame",
                  [&](int32_t h) { return fn_->getDiffTimeLastFrame(h, time100us); });
}

// Also runs on the special nets, but still passes the handle, unlike the device queries below.
uint32_t CZovCanDrvApi::canGetHWSerialNumber(uint32_t* a, uint32_t* b) {
    return Common(fn_->getHWSerialNumber, kNoNetCheck, "canGetHWSerialNumber",
                  [&](int32_t h) { return fn_->getHWSerialNumber(h, a, b); });
}

// The handle is ignored, so a loaded driver is enough and no net has to be open.
uint32_t CZovCanDrvApi::canGetDeviceList(void* list) {
    return Common(fn_->getDeviceList, kNoNetCheck, "canGetDeviceList",
                  [&](int32_t) { return fn_->getDeviceList(list); });
}

// Needs no open net either. Offline the answer is 0 and count is not written, so the caller should
// preset it.
uint32_t CZovCanDrvApi::canGetNumberOfConnectedDevices(int32_t* count) {
    return Common(fn_->getNumberOfConnectedDevices, kNoNetCheck, "canGetNumberOfConnectedDevices",
                  [&](int32_t) { return fn_->getNumberOfConnectedDevices(count); });
}

// Uses this object's own driver and does not load another. Offline it answers 0 without creating
// anything; OpenDriverSharedMemory takes that as made and simply tries its second open.
uint32_t CZovCanDrvApi::createCustomSharedMemory(const char* name, uint32_t sizeHigh, uint32_t sizeLow,
                                                 uint32_t protect) {
    return Common(fn_->createCustomSharedMemory, kNoNetCheck, "createCustomSharedMemory",
                  [&](int32_t) { return fn_->createCustomSharedMemory(name, sizeHigh, sizeLow, protect); });
}
