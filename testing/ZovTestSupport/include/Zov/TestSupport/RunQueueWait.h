#pragma once
// How long the calling thread has waited so far, ready to run, for a processor that other work
// held (the kernel's scheduling statistics of the thread). A test that bounds a time measured on
// one thread from above takes off what that thread waited meanwhile, so that a loaded machine
// does not break the bound; the rest is the time the code under test took or asked for.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace Zov::TestSupport {

// Nothing when the kernel keeps no such statistics.
inline std::optional<std::chrono::nanoseconds> RunQueueWait() {
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[96];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    text[n] = '\0';
    // "<time on a processor> <time waiting for one> <time slices>", in nanoseconds.
    char* end = nullptr;
    std::strtoull(text, &end, 10);
    if (end == text) return std::nullopt;
    char* rest = end;
    const unsigned long long waited = std::strtoull(rest, &end, 10);
    if (end == rest) return std::nullopt;
    return std::chrono::nanoseconds(int64_t(waited));
}

}  // namespace Zov::TestSupport
