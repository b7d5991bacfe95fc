#pragma once
// The launcher's command line: -baseport, -customer, -idletime (seconds) and -version, each
// followed by its value. Option names ignore case and start with '-' or '/'; numbers are read as
// decimal integers (anything else is 0), a customer number or an idle time beyond what the
// program holds as the nearest value it holds. Other options (-h and --help among them) and plain
// arguments are ignored, and so is a number's trailing text; each of these, and each number read
// otherwise than written, is named in a warning, so that a misspelt switch does not go unnoticed.

#include <string>
#include <vector>

struct LauncherOptions {
    unsigned int basePort = 40000;
    int customer = -1;
    int idleTimeMs = -1;  // negative: no idle shutdown
    std::u16string version;
    bool versionGiven = false;          // a non-empty -version
    std::vector<std::string> warnings;  // arguments ignored or read otherwise than they were written
};

LauncherOptions ParseLauncherOptions(const std::vector<std::string>& args);
