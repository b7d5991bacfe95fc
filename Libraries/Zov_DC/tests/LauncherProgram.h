#pragma once
// The launcher program serving a runtime over loopback TCP at a base port of its own, for the
// client tests that reach a runtime of this machine.

#include "FreePorts.h"

#include <Zov/Platform/Process.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <system_error>
#include <thread>

namespace DcTest {

inline bool Listens(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class LauncherProgram {
  public:
    LauncherProgram() {
        // Free now and below the ephemeral range, where no other test's client socket can take it.
        basePort = KVTTest::FreeBasePort();
        std::error_code error;
        m_process = Zov::Platform::ChildProcess::Start(
            ZOV_LAUNCHER_PATH, {"-baseport", std::to_string(basePort), "-customer", "7", "-idletime", "300"}, {}, error);
    }
    ~LauncherProgram() {
        if (m_process && m_process->Running()) {
            m_process->Kill(SIGTERM);
            if (!m_process->Wait(std::chrono::seconds(10))) m_process->Kill(SIGKILL);
        }
    }
    LauncherProgram(const LauncherProgram&) = delete;
    LauncherProgram& operator=(const LauncherProgram&) = delete;

    // True once the runtime's control port listens.
    bool Ready() {
        // A minute at most: a sanitized runtime on a loaded machine takes a while to start.
        for (int i = 0; m_process && i < 2400; ++i) {
            if (Listens(basePort)) return true;
            if (!m_process->Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    // True while the program runs.
    bool Running() { return m_process && m_process->Running(); }

    int basePort = 0;

  private:
    std::unique_ptr<Zov::Platform::ChildProcess> m_process;
};

}  // namespace DcTest
