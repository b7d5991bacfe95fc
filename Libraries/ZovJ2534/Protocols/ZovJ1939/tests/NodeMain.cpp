// ZovJ1939Node <net> <address hex> <NAME hex> <ready event> [echo] [answer:<pgn hex>:<length>]...
// A J1939 node in a process of its own: claims its address, answers requests (data bytes
// 0, 1, 2, ... of the given length; long ones by transfer to the requester), sends every
// transfer it receives back to its sender with "echo", sets the ready event and runs until
// killed (at most two minutes).

#include "J1939Node.h"

#include "Zov/Platform/NamedSync.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    J1939Sim::NodeOptions options;
    options.net = uint32_t(std::stoul(argv[1]));
    options.address = uint8_t(std::stoul(argv[2], nullptr, 16));
    options.name = std::stoull(argv[3], nullptr, 16);
    options.baudIndex = 2;
    J1939Sim::Node node(options);
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "echo") {
            node.Options().echoTransfers = true;
        } else if (arg.rfind("answer:", 0) == 0) {
            const size_t colon = arg.find(':', 7);
            if (colon == std::string::npos) return 2;
            J1939Sim::Bytes data(std::stoul(arg.substr(colon + 1)));
            for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k);
            node.Answer(uint32_t(std::stoul(arg.substr(7, colon - 7), nullptr, 16)), data);
        } else {
            return 2;
        }
    }
    std::string error;
    if (!node.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    auto ready = Zov::Platform::NamedEvent::Open(argv[4], true, false, ec);
    if (!ready) return 1;
    ready->Set();
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
