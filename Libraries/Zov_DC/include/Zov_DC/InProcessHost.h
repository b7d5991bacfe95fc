#pragma once
// The runtime hosted inside this process: the in-process host library, loaded when the first
// connection asks for it and freed when the last one lets go (a count shared by the process).
//
// The library is loaded by full path only, from the folder of this server library or from the
// folder of the installed runtime's launcher that the settings registry names; never through
// the loader's search path, so a library planted elsewhere is not run.
//
// While the process exits (Zov/Platform/ProcessExit.h) nothing is started and the library is
// not freed: it stops the runtime itself then.

#include <cstdint>
#include <optional>
#include <string>

namespace Zov::DC::InProcessHost {

inline constexpr unsigned kBasePort = 40000;
inline constexpr const char* kLibraryFile = "libZovDataCollectionProxy.so";

// Starts the hosted runtime on the base port, or counts one more user. True when this call
// started it. The customer code goes to the host as given (callers mask it).
bool Start(const std::u16string& version, uint32_t customer, unsigned basePort);
// One user less; the last stops the runtime and frees the library (true then).
bool Stop();
// Users of the hosted runtime now.
int UserCount();

// The folder the library is looked for in first: this server library's own folder.
std::string ServerFolder();
// The folder of a launcher path (either separator); empty unless the path is absolute.
std::string LauncherFolder(const std::u16string& launcherPath);

namespace Testing {
// For tests: the folder looked in first instead of this server's own (none: its own again); the
// first place counts as not tried yet.
void LookFirstIn(std::optional<std::string> folder);
}  // namespace Testing

}  // namespace Zov::DC::InProcessHost
