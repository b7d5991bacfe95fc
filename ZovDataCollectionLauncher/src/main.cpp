// ZovDataCollectionLauncher [-baseport <port>] [-customer <n>] [-idletime <s>] [-version <text>]
// (other options are named in a warning and ignored)
#include "Launcher.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunLauncher(ParseLauncherOptions(args));
}
