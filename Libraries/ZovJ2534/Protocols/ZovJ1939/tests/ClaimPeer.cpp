// ZovJ1939ClaimPeer <library> <net> <address hex> <NAME hex> <time-out ms> <result file> <ready event>
// A tester of another process: loads the J1939 library, connects to the net and claims the
// address with the NAME (explicit claim), writes the claim's result (hex) into the file, sets
// the ready event and holds its address until killed (at most two minutes). When the connect or
// the configuration record is refused, it writes that result instead and ends with 1.

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/NamedSync.h"

#include <dlfcn.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {
void WriteResult(const char* file, uint32_t result) {
    std::ofstream out(file);
    out << std::hex << result << "\n";
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) return 2;
    void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) return 1;
    auto config = reinterpret_cast<PFN_PConfig>(::dlsym(module, kPConfigName));
    if (!config) return 1;
    CZovCanDrvApi can;
    can.LoadDriver();
    uint32_t connect[2] = {uint32_t(std::stoul(argv[2])), 500000};
    uint8_t record[88] = {};
    record[0] = 1;
    record[3] = 6;
    record[4] = uint8_t(std::stoul(argv[3], nullptr, 16));
    record[22] = 16;
    Zov::Platform::StoreLE32(record + 24, 8);
    Zov::Platform::StoreLE32(record + 28, 20);
    Zov::Platform::StoreLE32(record + 32, 150);
    Zov::Platform::StoreLE32(record + 36, 200);
    uint32_t refused = config(1, 0x10001, kProtConfigNetBaudrate, connect, nullptr, &can);
    if (!refused) refused = config(1, 0x10001, 0x20009, record, nullptr, &can);
    if (refused) {
        WriteResult(argv[6], refused);
        return 1;
    }
    uint8_t claim[16] = {};
    claim[0] = record[4];
    Zov::Platform::StoreLE64(claim + 1, std::stoull(argv[4], nullptr, 16));
    Zov::Platform::StoreLE32(claim + 12, uint32_t(std::stoul(argv[5])));
    WriteResult(argv[6], config(1, 0x10001, 0x30003, claim, nullptr, &can));
    std::error_code ec;
    auto ready = Zov::Platform::NamedEvent::Open(argv[7], true, false, ec);
    if (!ready) return 1;
    ready->Set();
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
