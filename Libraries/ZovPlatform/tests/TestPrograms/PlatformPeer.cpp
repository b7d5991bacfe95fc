// A process of the liveness and shared-memory tests.
//
//   ZovPlatformPeer hold <file> <ready event>  makes its token, writes it (hex, then 0) into
//                                              <file>, sets the manual-reset event <ready> and
//                                              lives until killed (two minutes at most)
//   ZovPlatformPeer parent <file> <ready event> fork|spawn
//                                              as hold, with a child made by fork() or started as
//                                              a program of its own (sleep), whose id follows the
//                                              token in <file>
//   ZovPlatformPeer sleep                      lives two minutes, without a token
//   ZovPlatformPeer exit <file>                makes its token, writes it and returns
//   ZovPlatformPeer look <token hex>           exit code 0 when the token's process has ended, 3
//                                              while it lives
//   ZovPlatformPeer hold-mutex <name> <ready event>
//                                              takes the named mutex, sets <ready> and lives until
//                                              killed (two minutes at most)
//   ZovPlatformPeer take-mutex <name> <ms>     takes the named mutex within <ms> and again (its
//                                              re-entry): 0, 4 when taken over from a dead holder,
//                                              5 when it timed out
//   ZovPlatformPeer open <name> <bytes> [<made>]
//                                              opens (or makes) the segment, with <made> payload
//                                              bytes' room taken at creation and the rest by
//                                              Reserve, writes all of it, then opens a named mutex
//                                              and event of the name: 0, or the error number
//
// Exit codes besides: 1 failure, 2 usage.

#include "Zov/Platform/Liveness.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Process.h"
#include "Zov/Platform/SharedMemory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

bool WriteOwnToken(const char* file, pid_t child = 0) {
    const uint64_t token = Zov::Platform::OwnLivenessToken();
    if (!token) return false;
    std::ofstream out(file);
    out << std::hex << token << std::dec << " " << child << "\n";
    return bool(out.flush());
}

void NoCoreFile() {
    const rlimit noCore{0, 0};  // the tests abort it: no core file to leave behind
    setrlimit(RLIMIT_CORE, &noCore);
}

// Holds its token until killed: `file` written, `ready` set.
int Hold(const char* file, const char* ready, pid_t child = 0) {
    if (!WriteOwnToken(file, child)) return 1;
    std::error_code error;
    auto readyEvent = Zov::Platform::NamedEvent::Open(ready, true, false, error);
    if (!readyEvent || !readyEvent->Set()) return 1;
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}

// A child that outlives its parent, made after the parent's token.
pid_t StartChild(const char* self, const std::string& how) {
    if (!Zov::Platform::OwnLivenessToken()) return -1;
    if (how == "fork") {
        const pid_t child = fork();
        if (child == 0) {
            std::this_thread::sleep_for(std::chrono::minutes(2));
            _exit(0);
        }
        return child;
    }
    if (how != "spawn") return -1;
    std::error_code error;
    auto child = Zov::Platform::ChildProcess::Start(self, {"sleep"}, "", error);
    return child ? child->Pid() : -1;  // left running
}

int HoldMutex(const char* name, const char* ready) {
    std::error_code error;
    auto mutex = Zov::Platform::NamedMutex::Open(name, error);
    if (!mutex || !Zov::Platform::Holds(mutex->Lock(std::chrono::seconds(60)))) return 1;
    auto readyEvent = Zov::Platform::NamedEvent::Open(ready, true, false, error);
    if (!readyEvent || !readyEvent->Set()) return 1;
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}

int TakeMutex(const char* name, const char* milliseconds) {
    std::error_code error;
    auto mutex = Zov::Platform::NamedMutex::Open(name, error);
    if (!mutex) return 1;
    const auto result = mutex->Lock(std::chrono::milliseconds(std::strtoul(milliseconds, nullptr, 10)));
    if (result == Zov::Platform::LockResult::TimedOut) return 5;
    if (!Zov::Platform::Holds(result)) return 1;
    const bool again = mutex->Lock(std::chrono::milliseconds(0)) == Zov::Platform::LockResult::Acquired;
    mutex->Unlock();
    if (again) mutex->Unlock();
    if (!again) return 1;
    return result == Zov::Platform::LockResult::Abandoned ? 4 : 0;
}

int OpenAll(const char* name, const char* bytes, const char* made) {
    const size_t size = std::strtoul(bytes, nullptr, 10);
    const size_t reserved = made ? std::strtoul(made, nullptr, 10) : Zov::Platform::SharedMemory::kWholePayload;
    std::error_code error;
    auto segment = Zov::Platform::SharedMemory::Open("shm", name, size, Zov::Platform::SharedMemory::Mode::OpenOrCreate,
                                                     {}, error, std::chrono::seconds(5),
                                                     Zov::Platform::SharedMemory::Lifetime::UntilLastClose, reserved);
    if (!segment) return error.value();
    if (made) {
        const size_t from = std::min(reserved, size);
        if ((error = segment->Reserve(from, size - from))) return error.value();
    }
    std::memset(segment->Data(), 0x5A, size);  // raises SIGBUS where no room was taken
    if (!Zov::Platform::NamedMutex::Open(name, error)) return error.value();
    if (!Zov::Platform::NamedEvent::Open(name, false, false, error)) return error.value();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
        NoCoreFile();
        return Hold(argv[2], argv[3]);
    }
    if (argc == 5 && std::strcmp(argv[1], "parent") == 0) {
        NoCoreFile();
        const pid_t child = StartChild(argv[0], argv[4]);
        return child > 0 ? Hold(argv[2], argv[3], child) : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::minutes(2));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0) return WriteOwnToken(argv[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "look") == 0)
        return Zov::Platform::LivenessTokenEnded(std::strtoull(argv[2], nullptr, 16)) ? 0 : 3;
    if (argc == 4 && std::strcmp(argv[1], "hold-mutex") == 0) {
        NoCoreFile();
        return HoldMutex(argv[2], argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "take-mutex") == 0) return TakeMutex(argv[2], argv[3]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "open") == 0)
        return OpenAll(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    std::fprintf(stderr, "usage: %s hold <file> <ready event> | parent <file> <ready event> fork|spawn | sleep | exit <file> | "
                 "look <token hex> | hold-mutex <name> <ready event> | take-mutex <name> <ms> | "
                 "open <name> <bytes> [<made>]\n", argv[0]);
    return 2;
}
