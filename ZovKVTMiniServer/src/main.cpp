// The broker: answers a client's request for the runtime of a customer number and version with
// the base port of a running instance, starting the installed launcher when none answers. Runs
// as a user service (-i installs it, -d removes it) or in the foreground.
#include "BrokerSettings.h"
#include "InstanceRegistry.h"
#include "RequestListener.h"

#include <Zov/Service/ServiceMain.h>

#include <cstdio>
#include <memory>

using namespace Zov::KVT::Broker;

namespace {

Zov::Platform::Event g_stop(Zov::Platform::Event::ResetMode::Auto);
std::unique_ptr<CInstanceRegistry> g_registry;
std::unique_ptr<CRequestListener> g_listener;

int StartBroker() {
    if (g_listener) return 0;
    std::string warning;
    const BrokerSettings settings = ReadBrokerSettings(warning);
    if (!warning.empty()) std::fprintf(stderr, "ZovKVTMiniServer: %s\n", warning.c_str());
    g_registry = std::make_unique<CInstanceRegistry>();
    g_listener = std::make_unique<CRequestListener>(*g_registry);
    std::string error;
    if (!g_listener->Start(settings.address, settings.port, error)) {
        std::fprintf(stderr, "ZovKVTMiniServer: %s\n", error.c_str());
        g_listener.reset();
        g_registry.reset();
        return 0;
    }
    for (const std::string& line : SettingsReport(settings, g_listener->Port()))
        std::fprintf(stderr, "ZovKVTMiniServer: %s\n", line.c_str());
    return 1;
}

void RunBroker() {
    g_stop.Wait(Zov::Platform::Event::kInfinite);
    // Started runtimes keep running; they end by their own idle time.
    g_listener.reset();
    g_registry.reset();
}

}  // namespace

int main(int argc, char** argv) {
    SERVICE service;
    service.stopEvent = &g_stop;
    service.start = StartBroker;
    service.run = RunBroker;
    service.name = "Zov KVT MiniServer";
    service.programFile = "ZovKVTMiniServer";
    // The unit of -i keeps the settings it was installed with: the broker's own (registry,
    // port, address) and those of the runtimes it starts (ODX and project folders, ...).
    service.settingsPrefix = "ZOV_";
    fn_SetService(&service);
    return fn_ServiceMain(argc, argv);
}
