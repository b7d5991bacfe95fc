/*
 * Loads the CAN driver library from beside this one and fills a table of its functions by name,
 * all or nothing: one failed look-up unloads it and empties the table again.
 */
#include "CanDriverLibrary.h"

namespace Zov::UdsDownload {

namespace {

template <class Function>
bool Look(Platform::SharedLibrary& library, Function& slot, const char* name) {
    if (!slot) slot = library.FunctionNamed<Function>(name);
    return slot != nullptr;
}

}  // namespace

int CanDriverLibrary::Bind() {
    // The address of a function in this library marks the place to look beside.
    if (!library_.IsLoaded() &&
        library_.LoadBeside(kLibraryName, reinterpret_cast<const void*>(&BaudIndexFor)) !=
            Platform::LibraryStatus::Success)
        return kNotLoaded;
    CanDriverApi& a = api_;
    const bool all = Look(library_, a.canOpen, "canOpen") && Look(library_, a.canClose, "canClose") &&
                     Look(library_, a.canSend, "canSend") &&
                     Look(library_, a.canSetBaudrateForce, "canSetBaudrateForce") &&
                     Look(library_, a.canRead, "canRead") && Look(library_, a.canSetFilterMode, "canSetFilterMode") &&
                     Look(library_, a.canSetFilterJ2534, "canSetFilterJ2534") &&
                     Look(library_, a.canClearBuffer, "canClearBuffer") &&
                     Look(library_, a.canBreakcanRead, "canBreakcanRead") &&
                     Look(library_, a.canReadNoWait, "canReadNoWait");
    if (!all) {
        Unbind();
        return kEntryMissing;
    }
    return kBound;
}

void CanDriverLibrary::Unbind() {
    // The table is emptied first, since its pointers lead into the library's code.
    api_ = CanDriverApi{};
    library_.Unload();
}

uint32_t BaudIndexFor(uint32_t baudRate) {
    // Integer division drops anything below 1 kbit/s: 500999 still gives 500 and index 2, while
    // 250000 gives 250 and falls to the default, index 3.
    switch (baudRate / 1000) {
        case 1000: return 0;
        case 800: return 1;
        case 500: return 2;
        case 125: return 4;
        case 100: return 5;
        case 50: return 6;
        default: return 3;
    }
}

}  // namespace Zov::UdsDownload
