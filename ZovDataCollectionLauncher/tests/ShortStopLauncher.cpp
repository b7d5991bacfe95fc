// The launcher as it is, whose stop gives up waiting for a session's thread after a second instead
// of the runtime's default: a service that the ECU holds up with "response pending" outlasts that
// wait as it would outlast the full one, without holding the test up.
#include "Launcher.h"

#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>

#include <chrono>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    ZovKVTRuntime::SetChannelStopTimeout(std::chrono::seconds(1));
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunLauncher(ParseLauncherOptions(args));
}
