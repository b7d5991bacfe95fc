#include "CanDriverLink.h"

#include "Zov/Platform/SharedLibrary.h"

#include <dlfcn.h>

namespace Zov::File1 {

const CanDriverLink& CanDriverLink::Get() {
    static const CanDriverLink link = [] {
        CanDriverLink l;
        Zov::Platform::SharedLibrary library;
        if (library.LoadBeside("ZovCanDrv", reinterpret_cast<const void*>(&CanDriverLink::Get)) !=
            Zov::Platform::LibraryStatus::Success)
            return l;
        // Never unloaded: generator threads and the unload of this library call into it, and the
        // driver's process-wide state stays valid up to the very end of the process. The driver is
        // kept by the loader itself, so that this library holds nothing of it (it may be unloaded).
        ::dlopen(library.Path().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        l.open = library.FunctionByOrdinal<Open>(1);
        l.setBaudrate = library.FunctionByOrdinal<SetBaudrate>(3);
        l.send = library.FunctionByOrdinal<Send>(8);
        l.busLoad = library.FunctionByOrdinal<BusLoad>(33);
        l.close = library.FunctionNamed<Close>("canClose");
        l.setVirtual = library.FunctionNamed<SetVirtual>("canSetVirtual");
        return l;
    }();
    return link;
}

}  // namespace Zov::File1
