#pragma once
// Small helpers around threads: identities as the original platform reports them, names that
// show up in debuggers and `ps -L`.

#include <cstdint>
#include <string>
#include <string_view>

namespace Zov::Platform {

// The kernel's id of the calling thread, as `ps -L` and debuggers show it (unique among the
// running threads of the system). The id that thread messages are posted to is
// CurrentThreadId() of ThreadMessage.h.
uint32_t KernelThreadId();
// The id of the calling process.
uint32_t CurrentProcessId();
// Names the calling thread; the system keeps the first 15 bytes.
void SetCurrentThreadName(std::string_view name);
// The name of the calling thread.
std::string CurrentThreadName();

}  // namespace Zov::Platform
