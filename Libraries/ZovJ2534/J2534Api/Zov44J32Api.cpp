// The J2534 library back-end.

#include "Zov44J32Api.h"

#include "Zov/Platform/ProcessExit.h"
#include "Zov/Platform/SharedLibrary.h"

#include <map>
#include <mutex>

namespace {

using PFN_Open = uint32_t (*)(void* name, uint32_t* deviceId);
using PFN_Close = uint32_t (*)(uint32_t deviceId);
using PFN_Connect = uint32_t (*)(uint32_t deviceId, uint32_t protocolId, uint32_t flags, uint32_t baudRate,
                                 uint32_t* channelId);
using PFN_Disconnect = uint32_t (*)(uint32_t channelId);
using PFN_Msgs = uint32_t (*)(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeout);
using PFN_StartPeriodic = uint32_t (*)(uint32_t channelId, PASSTHRU_MSG* msg, uint32_t* msgId, uint32_t interval);
using PFN_StopPeriodic = uint32_t (*)(uint32_t channelId, uint32_t msgId);
using PFN_StartFilter = uint32_t (*)(uint32_t channelId, uint32_t type, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                     PASSTHRU_MSG* flowControl, uint32_t* filterId);
using PFN_StopFilter = uint32_t (*)(uint32_t channelId, uint32_t filterId);
using PFN_Voltage = uint32_t (*)(uint32_t deviceId, uint32_t pin, uint32_t voltage);
using PFN_Version = uint32_t (*)(uint32_t deviceId, char* firmware, char* dll, char* api);
using PFN_LastError = uint32_t (*)(char* text);
using PFN_Ioctl = uint32_t (*)(uint32_t id, uint32_t ioctlId, void* input, void* output);

// The interface's library, looked up by name like every library of the system.
constexpr const char* kLibraryName = "ZOV44J32_2.dll";

// One entry of the process-wide table: the id the library gave for an open device, and how many
// objects have a channel on it. Once the lock is free again users is at least 1, because the entry
// is erased when the count falls to 0.
struct OpenDevice {
    uint32_t deviceId = 0;
    uint32_t users = 0;
};

// Devices are opened once per process; opening and closing of every object is serialised. Made
// on the first open, yet used by the close of every object, which the exit hooks bring about when
// they stop the in-process runtime: its end is registered as the library loads, so the hooks run
// before it (and it stays once the process's static objects go).
struct OpenDevices {
    std::mutex lock;
    // Keyed by the device name after it is cut to kMaxDeviceName, so two long names that differ
    // only past character 79 share one entry and one device.
    std::map<std::string, OpenDevice> byName;
};
Zov::Platform::ProcessObject<OpenDevices> gOpenDevices;

// The address of this function also tells Bind's LoadBeside which library is the loading one, so
// it has to stay a function of this library.
std::mutex& DeviceLock() { return gOpenDevices->lock; }
// The caller must hold DeviceLock for as long as it uses the map or an iterator into it.
std::map<std::string, OpenDevice>& Devices() { return gOpenDevices->byName; }

}  // namespace

// Each object has its own table, with pointers that are usable only while its library member keeps
// the library loaded. A device opened through one object's table may be closed through another's,
// whichever object is the last user.
struct CZov44J32Api::Functions {
    Zov::Platform::SharedLibrary library;

    PFN_Open open = nullptr;
    void* deviceScan = nullptr;  // optional, not called
    // Not called either, which is why it has no function type, but unlike the scan entry Bind
    // fails without it.
    void* readGlobal = nullptr;
    PFN_Close close = nullptr;
    PFN_Connect connect = nullptr;
    PFN_Disconnect disconnect = nullptr;
    PFN_Msgs readMsgs = nullptr;
    PFN_Msgs writeMsgs = nullptr;
    PFN_StartPeriodic startPeriodic = nullptr;
    PFN_StopPeriodic stopPeriodic = nullptr;
    PFN_StartFilter startFilter = nullptr;
    PFN_StopFilter stopFilter = nullptr;
    PFN_Voltage voltage = nullptr;
    PFN_Version version = nullptr;
    PFN_LastError lastError = nullptr;
    PFN_Ioctl ioctl = nullptr;
    void* readMsgsCanEx4 = nullptr;  // optional, not called

    bool Loaded() const { return library.IsLoaded(); }
    void* Symbol(const char* name) { return library.Symbol(name); }
    // Gives the symbol the function type of the field it is stored in. A name that is not found
    // must come back as null, since Bind's final check relies on that.
    template <class F>
    F Bind(const char* name) {
        return reinterpret_cast<F>(Symbol(name));
    }
};

CZov44J32Api::CZov44J32Api(std::string deviceName, uint32_t protocolId)
    : deviceName_(std::move(deviceName)), protocolId_(protocolId), fn_(std::make_unique<Functions>()) {
    if (deviceName_.size() > kMaxDeviceName) deviceName_.resize(kMaxDeviceName);
}

CZov44J32Api::~CZov44J32Api() {
    if (open_) Close();
}

// Once bound_ is true it stays true, so later calls return at once. After a failure the next call
// tries again, and if the library is already loaded and only a function was lacking, just the
// look-up is repeated.
bool CZov44J32Api::Bind() {
    if (bound_) return true;
    Functions& f = *fn_;
    if (!f.Loaded() &&
        f.library.LoadBeside(kLibraryName, reinterpret_cast<const void*>(&DeviceLock)) !=
            Zov::Platform::LibraryStatus::Success) {
        bindError_ = f.library.LastError();
        return false;
    }
    f.open = f.Bind<PFN_Open>("PassThruOpen");
    f.deviceScan = f.Symbol("PassThruDeviceScan");
    f.readGlobal = f.Symbol("PassThruReadGlobal");
    f.close = f.Bind<PFN_Close>("PassThruClose");
    f.connect = f.Bind<PFN_Connect>("PassThruConnect");
    f.disconnect = f.Bind<PFN_Disconnect>("PassThruDisconnect");
    f.readMsgs = f.Bind<PFN_Msgs>("PassThruReadMsgs");
    f.writeMsgs = f.Bind<PFN_Msgs>("PassThruWriteMsgs");
    f.startPeriodic = f.Bind<PFN_StartPeriodic>("PassThruStartPeriodicMsg");
    f.stopPeriodic = f.Bind<PFN_StopPeriodic>("PassThruStopPeriodicMsg");
    f.startFilter = f.Bind<PFN_StartFilter>("PassThruStartMsgFilter");
    f.stopFilter = f.Bind<PFN_StopFilter>("PassThruStopMsgFilter");
    f.voltage = f.Bind<PFN_Voltage>("PassThruSetProgrammingVoltage");
    f.version = f.Bind<PFN_Version>("PassThruReadVersion");
    f.lastError = f.Bind<PFN_LastError>("PassThruGetLastError");
    f.ioctl = f.Bind<PFN_Ioctl>("PassThruIoctl");
    f.readMsgsCanEx4 = f.Symbol("PassThruReadMsgsCanEx4");
    // Every pointer except deviceScan and readMsgsCanEx4 has to be there. One missing function
    // leaves the whole object unbound, so the calls further down need not test their own pointer.
    bound_ = f.open && f.readGlobal && f.close && f.connect && f.disconnect && f.readMsgs && f.writeMsgs &&
             f.startPeriodic && f.stopPeriodic && f.startFilter && f.stopFilter && f.voltage && f.version &&
             f.lastError && f.ioctl;
    bindError_ = bound_ ? "" : "the J2534 library lacks a required function";
    return bound_;
}

// Holds the process-wide lock from binding to connecting, so two objects that open the same name
// at once cannot both open the device. The members, protocolId_ included, change only after a
// successful connect, so a failed call leaves the object as it was.
uint32_t CZov44J32Api::Open(const std::string& deviceName, uint32_t protocolId, uint32_t connectFlags,
                            uint32_t baudRate) {
    std::lock_guard lock(DeviceLock());
    if (!Bind()) return kNotBound;
    if (open_) return kAlreadyOpen;
    if (deviceName.empty()) return 1;
    const std::string name = deviceName.substr(0, kMaxDeviceName);
    auto& devices = Devices();
    auto it = devices.find(name);
    if (it == devices.end()) {
        uint32_t deviceId = 0;
        // The third-party call runs only for the first user of a name; later users take the id
        // from the table.
        const uint32_t opened = fn_->open(const_cast<char*>(name.c_str()), &deviceId);
        // The library may make objects of its own at its first open: the exit hooks, whose stop
        // of the in-process runtime closes the device, run before they go.
        fn_->library.KeepExitHooksFirst();
        if (opened != 0) return opened;
        // The count starts at 0 because the line after this block adds the user for new and known
        // devices alike.
        it = devices.emplace(name, OpenDevice{deviceId, 0}).first;
    }
    // Counted before the connect, so that the failure branch can undo it the same way in both
    // cases.
    ++it->second.users;
    uint32_t channelId = 0;
    if (const uint32_t result = fn_->connect(it->second.deviceId, protocolId, connectFlags, baudRate, &channelId);
        result != 0) {
        // With a device opened by this call the count goes 0, 1, 0 and the device is closed. If
        // another object already uses it, the count goes 1, 2, 1 and the device stays open.
        if (--it->second.users == 0) {
            fn_->close(it->second.deviceId);
            devices.erase(it);
        }
        return result;
    }
    deviceId_ = it->second.deviceId;
    channelId_ = channelId;
    protocolId_ = protocolId;
    openDevice_ = name;
    open_ = true;
    return 0;
}

// Finds the entry by openDevice_, so it must run before Close clears that name. It takes no lock
// itself: Close already holds the mutex, which is not recursive.
void CZov44J32Api::ReleaseDevice() {
    auto& devices = Devices();
    auto it = devices.find(openDevice_);
    if (it != devices.end() && --it->second.users == 0) {
        fn_->close(it->second.deviceId);
        devices.erase(it);
    }
}

// The device is released and the members are reset even if the disconnect fails, so the caller
// gets the failure code once and a second Close answers kNoChannel. The channel goes first, while
// its device is still open.
uint32_t CZov44J32Api::Close() {
    std::lock_guard lock(DeviceLock());
    if (!bound_) return kNotBound;
    if (!open_) return kNoChannel;
    const uint32_t result = fn_->disconnect(channelId_);
    ReleaseDevice();
    channelId_ = deviceId_ = 0;
    openDevice_.clear();
    open_ = false;
    return result;
}

// Common gate of the channel calls: it tests the state and then hands the function table to the
// lambda. It never binds or opens by itself. The process-wide lock is not taken, so a read that
// waits out its time-out does not hold up the Open or Close of other objects; the caller must not
// close this object during a call.
template <class Call>
uint32_t CZov44J32Api::OnChannel(Call call) {
    if (!bound_) return kNotBound;
    if (!open_) return kNoChannel;
    return call(*fn_);
}

uint32_t CZov44J32Api::ReadMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    return OnChannel([&](Functions& f) { return f.readMsgs(channelId_, msgs, count, timeoutMs); });
}

uint32_t CZov44J32Api::WriteMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    return OnChannel([&](Functions& f) { return f.writeMsgs(channelId_, msgs, count, timeoutMs); });
}

uint32_t CZov44J32Api::StartPeriodicMsg(PASSTHRU_MSG* msg, uint32_t* msgId, uint32_t intervalMs) {
    return OnChannel([&](Functions& f) { return f.startPeriodic(channelId_, msg, msgId, intervalMs); });
}

uint32_t CZov44J32Api::StopPeriodicMsg(uint32_t msgId) {
    return OnChannel([&](Functions& f) { return f.stopPeriodic(channelId_, msgId); });
}

uint32_t CZov44J32Api::StartMsgFilter(uint32_t type, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                      PASSTHRU_MSG* flowControl, uint32_t* filterId) {
    return OnChannel([&](Functions& f) { return f.startFilter(channelId_, type, mask, pattern, flowControl, filterId); });
}

uint32_t CZov44J32Api::StopMsgFilter(uint32_t filterId) {
    return OnChannel([&](Functions& f) { return f.stopFilter(channelId_, filterId); });
}

// The same library function serves channels and devices; the id in the first argument decides
// which is meant, here the channel.
uint32_t CZov44J32Api::Ioctl(uint32_t ioctlId, void* input, void* output) {
    return OnChannel([&](Functions& f) { return f.ioctl(channelId_, ioctlId, input, output); });
}

// Does not go through OnChannel because it answers kNoDevice, not kNoChannel, when nothing is
// open. The device id is known only while this object has a channel, even if other objects keep
// the device open.
uint32_t CZov44J32Api::DeviceIoctl(uint32_t ioctlId, void* input, void* output) {
    if (!bound_) return kNotBound;
    if (!open_) return kNoDevice;
    return fn_->ioctl(deviceId_, ioctlId, input, output);
}
