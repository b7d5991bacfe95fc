// ZovEcuSim <table file>: runs the ECU simulator on its virtual CAN net until interrupted.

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
    if (argc != 2) {
        std::cerr << "usage: ZovEcuSim <table file>\n";
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::cerr << "ZovEcuSim: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    auto table = Zov::EcuSim::ParseTable(text.str(), error);
    if (!table) {
        std::cerr << "ZovEcuSim: " << argv[1] << ": " << error << "\n";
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
