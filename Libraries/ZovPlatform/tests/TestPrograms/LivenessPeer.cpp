// A process of the liveness tests.
//
//   ZovPlatformLivenessPeer hold <file> <ready event>  makes its token, writes it (hex) into <file>,
//                                                     sets the manual-reset event <ready> and
//                                                     lives until killed (two minutes at most)
//   ZovPlatformLivenessPeer exit <file>               makes its token, writes it and returns
//   ZovPlatformLivenessPeer look <token hex>          exit code 0 when the token's process has
//                                                     ended, 3 while it lives
//
// Exit codes besides: 1 failure, 2 usage.

#include "Zov/Platform/Liveness.h"
#include "Zov/Platform/NamedSync.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <thread>

namespace {

bool WriteOwnToken(const char* file) {
    const uint64_t token = Zov::Platform::OwnLivenessToken();
    if (!token) return false;
    std::ofstream out(file);
    out << std::hex << token << "\n";
    return bool(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
        const rlimit noCore{0, 0};  // the tests abort it: no core file to leave behind
        setrlimit(RLIMIT_CORE, &noCore);
        if (!WriteOwnToken(argv[2])) return 1;
        std::error_code error;
        auto ready = Zov::Platform::NamedEvent::Open(argv[3], true, false, error);
        if (!ready || !ready->Set()) return 1;
        std::this_thread::sleep_for(std::chrono::minutes(2));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0) return WriteOwnToken(argv[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "look") == 0)
        return Zov::Platform::LivenessTokenEnded(std::strtoull(argv[2], nullptr, 16)) ? 0 : 3;
    std::fprintf(stderr, "usage: %s hold <file> <ready event> | exit <file> | look <token hex>\n", argv[0]);
    return 2;
}
