// Main of the test programs that run a Java VM. The VM takes SIGSEGV for its own purposes (null
// checks, safepoints), so the sanitizer leaves that signal to it. The VM's threads run until
// the process ends, and the leak scanner cannot stop and walk them (it faults on the VM's
// guard pages): these programs end with _exit, before the exit-time leak check.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

extern "C" {
__attribute__((used)) const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1";
}
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    _exit(result);
}
