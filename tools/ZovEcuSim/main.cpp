// ZovEcuSim <table file>...: runs the ECU simulator on its virtual CAN net until interrupted.
// Several files are read as one table in the order given, so a small file in front can change
// some answers of a larger one (the first matching rule answers).

#include "EcuSimulator.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace {
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: ZovEcuSim <table file>...\n";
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
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    Zov::EcuSim::Simulator simulator(std::move(*table));
    if (!simulator.Start(error)) {
        std::cerr << "ZovEcuSim: " << error << "\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    simulator.Stop();
    return 0;
}
