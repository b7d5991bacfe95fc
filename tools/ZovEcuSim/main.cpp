// ZovEcuSim <table file>...: runs the ECU simulator on its virtual CAN net until interrupted
// (-h, --help or -? prints the usage).
// Several files are read as one table in the order given, so a small file in front can change
// some answers of a larger one (the first matching rule answers).

#include "EcuSimulator.h"

#include "Zov/Platform/Event.h"
#include "Zov/Platform/StopSignals.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

constexpr const char* kUsage =
    "usage: ZovEcuSim <table file>...\n"
    "An ECU on a virtual CAN net answering UDS requests from plain-text tables (ISO-TP, request\n"
    "7E0 / response 7E8 on net 1 at 500 kbit/s unless the table sets others), or a KWP 2000 ECU on\n"
    "the net's virtual K-Line. Several files are read as one table, the first in front. It prints\n"
    "\"ready\" once it is on the net and runs until SIGINT or SIGTERM.\n"
    "  -h, --help, -?  this text\n"
    "Table format (answers, settings net, baud, rx, tx, ...): tools/ZovEcuSim/EcuTable.h; the\n"
    "sample ECU's tables are in samples/ecusim/.\n"
    "Settings: ZOV_CANDRV_DOMAIN (the virtual CAN bus; unset: the machine's), ZOV_CANDRV_NET<n>\n"
    "(a real bus for net n: socketcan:<interface> or slcan:<tty>).\n";

bool IsHelp(const char* arg) {
    return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-?") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (IsHelp(argv[i])) {
            std::cout << kUsage;
            return 0;
        }
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            std::cerr << "ZovEcuSim: unknown option " << argv[i] << "\n" << kUsage;
            return 2;
        }
    std::string text;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i]);
        if (!file) {
            std::cerr << "ZovEcuSim: cannot read " << argv[i] << "\n";
            return 1;
        }
        std::stringstream content;
        content << file.rdbuf();
        // Checked alone first, so that an error names the file and its own line.
        if (!Zov::EcuSim::ParseTable(content.str(), error)) {
            std::cerr << "ZovEcuSim: " << argv[i] << ": " << error << "\n";
            return 1;
        }
        // Each file on lines of its own, even when its last line has no line break.
        text += content.str() + "\n";
    }
    auto table = Zov::EcuSim::ParseTable(text, error);
    if (!table) {
        std::cerr << "ZovEcuSim: " << error << "\n";
        return 1;
    }
    // Before the simulator's threads start, so that they inherit the blocked signals.
    Zov::Platform::BlockStopSignals();
    Zov::Platform::Event stop(Zov::Platform::Event::ResetMode::Manual);
    const Zov::Platform::StopSignalWatcher watcher([&stop] { stop.Set(); });
    Zov::EcuSim::Simulator simulator(std::move(*table));
    if (!simulator.Start(error)) {
        std::cerr << "ZovEcuSim: " << error << "\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    stop.Wait(Zov::Platform::Event::kInfinite);  // SIGINT or SIGTERM
    simulator.Stop();
    return 0;
}
