#pragma once
// The launcher's command line: -baseport, -customer, -idletime (seconds) and -version, each
// followed by its value. Option names ignore case and start with '-' or '/'; numbers are read as
// decimal integers (anything else is 0, except for -idletime, where a value that is not a whole
// number would end the program at once and is refused); other arguments are ignored.

#include <string>
#include <vector>

struct LauncherOptions {
    unsigned int basePort = 40000;
    int customer = -1;
    int idleTimeMs = -1;  // negative: no idle shutdown
    std::u16string version;
    bool versionGiven = false;  // a non-empty -version
    std::string error;          // not empty: the command line is refused for this reason
};

LauncherOptions ParseLauncherOptions(const std::vector<std::string>& args);
