#include "CanDriverLink.h"

#include "Zov/Platform/SharedLibrary.h"

namespace Zov::File1 {

const CanDriverLink& CanDriverLink::Get() {
    static const CanDriverLink link = [] {
        CanDriverLink l;
        // Never unloaded: generator threads and the unload of this library call into it, and
        // the driver's process-wide state stays valid up to the very end of the process.
        static auto* library = new Zov::Platform::SharedLibrary();
        if (library->LoadBeside("ZovCanDrv", reinterpret_cast<const void*>(&CanDriverLink::Get)) != Zov::Platform::LibraryStatus::Success) return l;
        l.open = library->FunctionByOrdinal<Open>(1);
        l.setBaudrate = library->FunctionByOrdinal<SetBaudrate>(3);
        l.send = library->FunctionByOrdinal<Send>(8);
        l.busLoad = library->FunctionByOrdinal<BusLoad>(33);
        l.close = library->FunctionNamed<Close>("canClose");
        l.setVirtual = library->FunctionNamed<SetVirtual>("canSetVirtual");
        return l;
    }();
    return link;
}

}  // namespace Zov::File1
