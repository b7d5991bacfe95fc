#include "Zov/Platform/ThreadHelpers.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace Zov::Platform {

uint32_t KernelThreadId() {
    return uint32_t(::gettid());
}

uint32_t CurrentProcessId() {
    return uint32_t(::getpid());
}

void SetCurrentThreadName(std::string_view name) {
    // The kernel takes at most 15 bytes and a terminator; longer names are cut, not refused.
    std::string shortName(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

std::string CurrentThreadName() {
    char name[64] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

}  // namespace Zov::Platform
