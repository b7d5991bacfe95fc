#pragma once
// The CAN driver library, bound by name ("ZovCanDrv.dll", the file libZovCanDrv.so beside this
// library) with the ten functions the channel needs, and the CAN access a channel is given:
// either that driver or the host's four functions.

#include "Zov/Platform/SharedLibrary.h"
#include "Zov/UdsDownload/CanCallbacks.h"

#include <cstdint>

namespace Zov::UdsDownload {

// canSetFilterJ2534, canBreakcanRead and canReadNoWait are required of the driver, not called.
struct CanDriverApi {
    decltype(&::canOpen) canOpen = nullptr;
    decltype(&::canClose) canClose = nullptr;
    decltype(&::canSend) canSend = nullptr;
    decltype(&::canSetBaudrateForce) canSetBaudrateForce = nullptr;
    decltype(&::canRead) canRead = nullptr;
    decltype(&::canSetFilterMode) canSetFilterMode = nullptr;
    decltype(&::canSetFilterJ2534) canSetFilterJ2534 = nullptr;
    decltype(&::canClearBuffer) canClearBuffer = nullptr;
    decltype(&::canBreakcanRead) canBreakcanRead = nullptr;
    decltype(&::canReadNoWait) canReadNoWait = nullptr;
};

class CanDriverLibrary {
  public:
    static constexpr const char* kLibraryName = "ZovCanDrv.dll";
    enum Result { kBound = 0, kNotLoaded = 1, kEntryMissing = 2 };

    CanDriverLibrary() = default;
    ~CanDriverLibrary() { Unbind(); }
    CanDriverLibrary(const CanDriverLibrary&) = delete;
    CanDriverLibrary& operator=(const CanDriverLibrary&) = delete;

    // Loads the library (once) and looks up every function not yet known. A missing function
    // unloads the library and forgets all of them.
    int Bind();
    void Unbind();
    bool IsBound() const { return library_.IsLoaded(); }
    const CanDriverApi& Api() const { return api_; }

  private:
    Platform::SharedLibrary library_;
    CanDriverApi api_;
};

// What a channel reaches the bus through: the host's functions when given, else the driver.
struct CanAccess {
    const CanDriverApi* driver = nullptr;
    CanCallbacks callbacks{};
    bool UsesCallbacks() const { return callbacks.open != nullptr; }
};

// The driver's baud rate index for a rate in bit/s; rates it does not know run at 250 kbit/s.
uint32_t BaudIndexFor(uint32_t baudRate);

}  // namespace Zov::UdsDownload
