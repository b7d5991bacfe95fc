#pragma once
// The settings (NAME=value) under which the end-to-end tests run client programs of this build:
// a program with the runtime in its own process, and a Java VM that loads the bridge.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace DcTest {

// For a program with the in-process runtime (its files in `folder`). In the sanitizer build the
// leak check counts everything of ours, the libraries the in-process runtime unloads when it stops
// included. OpenSSL, which nothing of ours calls (the XML parser's URL library loads it), keeps
// state per thread that it frees when the thread ends: what a thread ending while the process
// exits leaves of it (seen once, 904 bytes from CRYPTO_zalloc) is OpenSSL's own.
inline std::vector<std::string> InProcessClientSettings(const std::filesystem::path& folder) {
    const std::filesystem::path suppressions = folder / "client.lsan";
    std::ofstream(suppressions) << "leak:libcrypto.so\n";
    return {"LSAN_OPTIONS=suppressions=" + suppressions.string()};
}

#ifdef ZOV_JAVA
// For a Java VM that loads the bridge of this build. The VM keeps no performance data in the
// temporary folder, where it would outlast the test.
inline std::vector<std::string> JavaSettings() {
    std::vector<std::string> settings{"JAVA_TOOL_OPTIONS=-XX:-UsePerfData"};
#ifdef ZOV_JAVA_PRELOAD
    // The bridge and the runtime it loads are built with AddressSanitizer, whose run time must be
    // loaded first (with the C++ run time, see the build); the VM takes SIGSEGV for its own
    // purposes (null checks, safepoints), so the sanitizer leaves that signal to it, and the VM's
    // memory, which it does not free before exit, is no leak of ours.
    settings.push_back("LD_PRELOAD=" ZOV_JAVA_PRELOAD);
    settings.push_back("ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                       "allow_user_segv_handler=1");
#endif
    return settings;
}
#endif

// Settings as words of a shell command line ("NAME='value' ...").
inline std::string ShellWords(const std::vector<std::string>& settings) {
    std::string words;
    for (const std::string& setting : settings) {
        const size_t equals = setting.find('=');
        words += setting.substr(0, equals + 1) + "'" + setting.substr(equals + 1) + "' ";
    }
    return words;
}

}  // namespace DcTest
