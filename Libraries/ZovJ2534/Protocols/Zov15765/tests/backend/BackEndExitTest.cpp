// The back-ends' process-wide objects when the process ends by exit() with a handle open on an
// outside interface, as a client of the in-process runtime does: the exit hooks (whose stop of
// that runtime closes its handles) run before those objects and the interface library's own
// static objects go. A close in a hook destructs the D-PDU API while its library is whole (with
// the objects that the stand-in makes as it is constructed), and lets go of a J2534 library's
// device (with those that stand-in makes at its first open) and disconnects an RP1210 library's
// client (with those made as its first client connected); a D-PDU API that no hook closed is
// left as it is, and nothing calls into its library once that library's objects are gone. Each
// case is a process of its own, which loads the libraries as the generic layer does, after its
// exit hook was added (as the in-process host adds its own at the first start).

#include "Iso15765Config.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/ProcessExit.h"
#include "Zov/Platform/Registry.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/SharedMemory.h"
#include "Zov/Platform/Text.h"
#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace Iso15765BackEndTest {
namespace {

constexpr uint32_t kExitHandle = 3;
constexpr int kExitStatus = 7;
constexpr uint32_t kExitDPduNet = 102;
constexpr uint32_t kExitJ2534Net = 71;  // the device map's KWP2000onCAN net (CMakeLists.txt)
constexpr uint32_t kExitRp1210Net = 150;  // "ActiaM32.dll", beside the program

// Everything the process's exit hook reaches: made before the hook is added, so it goes after the
// hook has run; what it points to is left to the process's end.
struct ExitScene {
    Zov::TestSupport::TempFolder* folder = nullptr;
    std::string domain;
    Zov::Platform::SharedLibrary protocol, standIn;
    PFN_PConfig config = nullptr;
    PFN_PClose close = nullptr;
    CZovCanDrvApi* can = nullptr;
    size_t (*log)(char*, size_t, int) = nullptr;  // the D-PDU stand-in's calls
    size_t (*rp1210Log)(char*, size_t) = nullptr;  // the RP1210 stand-in's calls
};

// The D-PDU stand-in's calls so far, as lines.
std::string StandInLog(const ExitScene& scene) {
    if (!scene.log) return {};
    std::string text(scene.log(nullptr, 0, 0) + 1, '\0');
    text.resize(scene.log(text.data(), text.size(), 0));
    return text;
}

// The RP1210 stand-in's calls so far, as lines.
std::string Rp1210Log(const ExitScene& scene) {
    if (!scene.rp1210Log) return {};
    std::string text(scene.rp1210Log(nullptr, 0) + 1, '\0');
    text.resize(scene.rp1210Log(text.data(), text.size()));
    return text;
}

// Connects a handle on `net` (the D-PDU stand-in that the registry's root file names, the J2534
// stand-in that the device map names, or the RP1210 stand-in, whose client the configuration
// connects), then exits; the hook added first closes the handle when
// `closedByTheHook`, and prints what it found. Any failure before the exit ends the process with 90.
[[noreturn]] void ExitWithAHandleOpen(uint32_t net, bool closedByTheHook) {
    static ExitScene scene;
    // Not a static object: exit() does not end this frame, so the hook stays registered.
    const Zov::Platform::ExitHook hook([closedByTheHook] {
        if (closedByTheHook && scene.close) {
            const bool closed = scene.close(kExitHandle, scene.can) == 0;
            std::fprintf(stderr, "closed %d", int(closed));
            if (scene.log) std::fprintf(stderr, ", destructed %d", int(StandInLog(scene).find("Destruct\n") != std::string::npos));
            if (scene.rp1210Log)
                std::fprintf(stderr, ", disconnected %d",
                             int(Rp1210Log(scene).find("ClientDisconnect 0\n") != std::string::npos));
            std::fprintf(stderr, "\n");
        }
        Zov::Platform::SharedMemory::Remove("can", "candrv." + scene.domain + ".couplings");
        delete scene.folder;
    });
    scene.folder = new Zov::TestSupport::TempFolder("zov-backend-exit");
    const auto& folder = scene.folder->Path();
    scene.domain = "backendexit" + std::to_string(::getpid());
    setenv("ZOV_CANDRV_DOMAIN", scene.domain.c_str(), 1);
    setenv("ZOV_REGISTRY", (folder / "registry").c_str(), 1);
    std::ofstream(folder / "root.xml") << "<?xml version=\"1.0\"?>\n<MVCI_PDU_API_ROOT><MVCI_PDU_API>"
                                          "<SUPPLIER_NAME>samtec</SUPPLIER_NAME><LIBRARY_FILE URI=\"file://"
                                       << FAKE_DPDU_LIBRARY << "\"/></MVCI_PDU_API></MVCI_PDU_API_ROOT>\n";
    Zov::Platform::RegistryKey key;
    if (key.Create(u"SOFTWARE\\D-PDU API") != Zov::Platform::RegistryStatus::Success ||
        key.SetString(u"Root File", Zov::Platform::Utf8ToUtf16((folder / "root.xml").string())) !=
            Zov::Platform::RegistryStatus::Success)
        std::_Exit(90);

    if (scene.protocol.Load(ZOV15765_LIBRARY) != Zov::Platform::LibraryStatus::Success) std::_Exit(90);
    scene.config = scene.protocol.FunctionNamed<PFN_PConfig>(kPConfigName);
    const auto close = scene.protocol.FunctionNamed<PFN_PClose>(kPCloseName);
    scene.can = new CZovCanDrvApi;
    if (!scene.config || !close || scene.can->LoadDriver() != 0) std::_Exit(90);
    uint32_t netAndRate[2] = {net, 500000};
    if (scene.config(kExitHandle, 6, kProtConfigNetBaudrate, netAndRate, nullptr, scene.can) != 0) std::_Exit(90);
    if (net == kExitDPduNet) {
        // The stand-in as the API loaded it (another handle on the same library): its log outlives
        // the API's unload.
        if (scene.standIn.LoadFile(FAKE_DPDU_LIBRARY) != Zov::Platform::LibraryStatus::Success) std::_Exit(90);
        scene.log = scene.standIn.FunctionNamed<size_t (*)(char*, size_t, int)>("FakeDPdu_Log");
        if (StandInLog(scene).find("Construct") == std::string::npos) std::_Exit(90);
    }
    if (net == kExitRp1210Net) {
        Zov::Iso15765::SConfig records[] = {{1, 500000}, {0x10001, 0x7E0}, {0x10002, 0x7E8}};
        Zov::Iso15765::SConfigList list{uint32_t(std::size(records)), records};
        if (scene.config(kExitHandle, 6, kProtConfigSetConfig, &list, nullptr, scene.can) != 0)
            std::_Exit(90);
        // The stand-in as the back-end loaded it (another handle on the same library).
        if (scene.standIn.Load("ActiaM32.dll") != Zov::Platform::LibraryStatus::Success) std::_Exit(90);
        scene.rp1210Log = scene.standIn.FunctionNamed<size_t (*)(char*, size_t)>("FakeRp1210_Log");
        if (Rp1210Log(scene).find("ClientConnect") == std::string::npos) std::_Exit(90);
    }
    scene.close = close;
    std::exit(kExitStatus);
}

TEST(BackEndExit, TheHooksCloseFindsTheInterfacesWholeAndADPduApiLeftOpenStays) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        uint32_t net;
        bool closedByTheHook;
        const char* output;
    };
    const Case cases[] = {
        {"DPduClosedByTheHook", kExitDPduNet, true, "^closed 1, destructed 1\n$"},
        {"DPduLeftOpen", kExitDPduNet, false, "^$"},
        {"J2534ClosedByTheHook", kExitJ2534Net, true, "^closed 1\n$"},
        {"Rp1210ClosedByTheHook", kExitRp1210Net, true, "^closed 1, disconnected 1\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(ExitWithAHandleOpen(c.net, c.closedByTheHook), ::testing::ExitedWithCode(kExitStatus), c.output);
    }
}

}  // namespace
}  // namespace Iso15765BackEndTest
