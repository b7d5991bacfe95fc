// Test child: ArgEcho <output file> <exit code> <file to wait for, or -> [arguments...]
// Waits (up to 20 s) until the named file exists, then writes its working folder and every
// argument, each followed by a zero byte, to the output file (whole, by renaming) and exits
// with the given code.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 4) return 100;
    const std::string output = argv[1];
    const int code = std::atoi(argv[2]);
    const std::string waitFor = argv[3];
    if (waitFor != "-") {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(waitFor) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string temporary = output + ".part";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << std::filesystem::current_path().string() << '\0';
        for (int i = 4; i < argc; ++i) out << argv[i] << '\0';
    }
    std::rename(temporary.c_str(), output.c_str());
    return code;
}
