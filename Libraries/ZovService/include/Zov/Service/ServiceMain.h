#pragma once
// Turns a console program into a service of the user's system manager (a systemd user unit):
//   program -i [folder]   writes the unit file into the user's unit folder, running the program
//                         file of that name in the folder (else in the current folder), enables
//                         and starts it; a unit file that is there already is an installed
//                         service, and the install fails without touching it
//   program -d            stops and disables it and removes the unit file; fails when it does
//                         not stop in time
//   program               runs the service in the foreground; SIGTERM or SIGINT stop it
//   program <other>       any other switch prints the usage and answers 2
// The program hands over its description once with fn_SetService.

#include <Zov/Platform/Event.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct SERVICE {
    Zov::Platform::Event* stopEvent = nullptr;  // set when the stop is requested (may be null)
    int (*start)() = nullptr;                   // starts the work; 0 = failed
    void (*run)() = nullptr;                    // runs the work; returns when it has ended
    std::string name;                           // service name, also the unit's description
    std::string programFile;                    // the program's file name: usage text, unit's program
    // Environment variables whose names start with this (when not empty) are written into the
    // unit with the values they have at install time: the service runs with the settings it
    // was installed with.
    std::string settingsPrefix;
};

namespace Zov::Service {

// How the library reaches the system manager: one `systemctl --user` call with these arguments,
// answering its exit code (-1 when it could not be run). Tests put a stand-in in its place.
class ISystemManager {
public:
    virtual ~ISystemManager() = default;
    virtual int Run(const std::vector<std::string>& args) = 0;
};

// The real one: runs systemctl (found in PATH) without a shell, at most 60 s per call.
std::unique_ptr<ISystemManager> MakeSystemctl();

// The user's unit folder: $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
std::string DefaultUnitFolder();
// "Zov KVT MiniServer" -> "zov-kvt-miniserver.service".
std::string UnitFileName(const std::string& serviceName);
// The unit file's text for a program at `programPath`, run with `environment` (name, value).
std::string UnitFileText(const std::string& serviceName, const std::string& programPath,
                         const std::vector<std::pair<std::string, std::string>>& environment = {});

}  // namespace Zov::Service

void fn_SetService(const SERVICE* service);
// Null puts the real system manager back.
void fn_SetSystemManager(Zov::Service::ISystemManager* manager);
int fn_ServiceMain(int argc, char** argv);
