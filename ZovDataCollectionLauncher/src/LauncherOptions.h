#pragma once
// The launcher's command line: -baseport, -customer, -idletime (seconds) and -version, each
// followed by its value. Option names ignore case and start with '-' or '/'; numbers are read as
// decimal integers (anything else is 0); other arguments are ignored.

#include <string>
#include <vector>

struct LauncherOptions {
    unsigned int basePort = 40000;
    int customer = -1;
    int idleTimeMs = -1;  // negative: no idle shutdown
    std::u16string version;
    bool versionGiven = false;  // a non-empty -version
};

LauncherOptions ParseLauncherOptions(const std::vector<std::string>& args);
