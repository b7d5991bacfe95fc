// A bridge session serving an SLCAN client that sends arbitrary bytes: commands, frames, broken
// and overlong lines, in any order (open, send, close, reopen). The session must answer and end
// when the client goes, never crash or hang; every answer is one the protocol knows.

#include "SlcanSession.h"

#include "Zov/CanDrv/Slcan.h"
#include "Zov/Platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t kNet = 5;

// The session's net lives in a segment of this process's own bus domain, removed at exit. A
// node that never reads stays on the net: the segment stays mapped between inputs, and the
// session's frames fill the node's small queue.
struct Domain {
    Domain() : name("slcanfuzz" + std::to_string(getpid())) {
        setenv("ZOV_CANDRV_DOMAIN", name.c_str(), 1);
        std::atexit([] { Zov::Platform::SharedMemory::Remove("can", Segment()); });
        if (canOpen(kNet, 0, 0, 16, 0, "fuzz", nullptr, nullptr, &listener) != Zov::CanDrv::kCanOk)
            std::abort();
    }
    static std::string Segment() {
        return "candrv.slcanfuzz" + std::to_string(getpid()) + ".net" + std::to_string(kNet);
    }
    std::string name;
    int32_t listener = 0;
};

bool KnownAnswer(const std::string& line) {
    using namespace Zov::CanDrv;
    if (line.empty() || line == "\a" || line == "z" || line == "Z" || line == "V1013" || line == "NZOV1" ||
        line == "F00")
        return true;
    CMSG frame;
    // Frames of the net, possibly with a four-digit time stamp.
    return Slcan::DecodeFrame(line, frame) || (line.size() > 4 && Slcan::DecodeFrame(line.substr(0, line.size() - 4), frame));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Domain domain;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    // The client's bytes wait in the socket; then the client hangs up.
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(ends[0], data + written, size - written);
        if (n <= 0) std::abort();
        written += size_t(n);
    }
    shutdown(ends[0], SHUT_WR);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    {
        std::atomic<bool> stop{false};
        Zov::CanDrv::SlcanSession session(kNet, ends[1], Zov::CanDrv::SlcanSessionOptions{});
        session.Run(stop);
    }
    close(ends[1]);

    Zov::CanDrv::Slcan::LineReader answers;
    char buffer[4096];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) answers.Feed(std::string_view(buffer, size_t(n)));
    close(ends[0]);
    std::string line;
    while (answers.Next(line))
        if (!KnownAnswer(line)) std::abort();
    return 0;
}
