#pragma once
// Programs run in a PID namespace of their own, as in a container that shares the machine's
// shared-memory folder: they see none of the machine's processes, they are process 1 there, and
// the ids they know name other processes here. `unshare --pid --fork` as root, else also in a
// user namespace of their own where the machine allows one. For test programs (GoogleTest) that
// link ZovPlatform.

#include "Zov/TestSupport/Eventually.h"

#include <Zov/Platform/Process.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace Zov::TestSupport {

namespace PidNamespaceDetail {

inline std::vector<std::string> CommandFor(bool ownUserNamespace) {
    std::vector<std::string> words{"unshare"};
    if (ownUserNamespace) words.insert(words.end(), {"--user", "--map-root-user"});
    // The program is killed with the unshare process, and every process of the namespace with it.
    words.insert(words.end(), {"--pid", "--fork", "--kill-child"});
    return words;
}

inline bool Runs(const std::vector<std::string>& command) {
    std::vector<std::string> args(command.begin() + 1, command.end());
    args.push_back("true");
    std::error_code error;
    auto probe = Zov::Platform::ChildProcess::Start(command.front(), args, "", error);
    return probe && probe->Wait(std::chrono::seconds(60)) && probe->ExitCode() == 0;
}

struct Found {
    std::vector<std::string> command;  // empty when none works here
    std::string reason;
};

inline const Found& Find() {
    static const Found found = [] {
        Found f;
        for (bool ownUserNamespace : {false, true}) {
            if (!ownUserNamespace && ::geteuid() != 0) continue;
            std::vector<std::string> command = CommandFor(ownUserNamespace);
            if (Runs(command)) {
                f.command = std::move(command);
                return f;
            }
        }
        f.reason = ::geteuid() == 0 ? "`unshare --pid --fork --kill-child true` fails here (no PID namespaces for root)"
                                    : "`unshare --user --map-root-user --pid --fork --kill-child true` fails here "
                                      "(no user namespaces for this user, and the tests do not run as root)";
        return f;
    }();
    return found;
}

}  // namespace PidNamespaceDetail

// Why no program can run in a PID namespace of its own here; empty when one can.
inline std::string PidNamespaceUnavailable() { return PidNamespaceDetail::Find().reason; }

// The command words that put a program into a PID namespace of its own (empty when none can).
inline const std::vector<std::string>& PidNamespaceCommand() { return PidNamespaceDetail::Find().command; }

// A program started in a PID namespace of its own; killed, with everything of its namespace, when
// gone.
class PidNamespaceProgram {
  public:
    PidNamespaceProgram(const std::string& program, const std::vector<std::string>& args) {
        const std::vector<std::string>& command = PidNamespaceCommand();
        if (command.empty()) return;
        std::vector<std::string> all(command.begin() + 1, command.end());
        all.push_back(program);
        all.insert(all.end(), args.begin(), args.end());
        std::error_code error;
        m_unshare = Zov::Platform::ChildProcess::Start(command.front(), all, "", error);
        if (!m_unshare) return;
        // The program is the unshare process's one child.
        const std::string children =
            "/proc/" + std::to_string(m_unshare->Pid()) + "/task/" + std::to_string(m_unshare->Pid()) + "/children";
        Eventually([&] {
            std::ifstream in(children);
            in >> m_pid;
            return m_pid > 0 || !m_unshare->Running();
        }, std::chrono::seconds(60));
    }
    ~PidNamespaceProgram() {
        if (m_unshare && m_unshare->Running()) {
            m_unshare->Kill(SIGKILL);
            m_unshare->Wait(std::chrono::seconds(10));
        }
    }
    PidNamespaceProgram(const PidNamespaceProgram&) = delete;
    PidNamespaceProgram& operator=(const PidNamespaceProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    // The program's id on this side.
    pid_t Pid() const { return m_pid; }
    // Kills the program (only SIGKILL reaches a namespace's process 1 from outside) and waits up
    // to `timeout` for it to have ended.
    bool Kill(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return m_pid > 0 && ::kill(m_pid, SIGKILL) == 0 && Wait(timeout);
    }
    // True once the program has ended (its unshare process ends after it).
    bool Wait(std::chrono::milliseconds timeout) { return m_unshare && m_unshare->Wait(timeout); }
    // The program's exit code, or 128 + the signal that ended it, once ended.
    std::optional<int> ExitCode() const { return m_unshare ? m_unshare->ExitCode() : std::nullopt; }

  private:
    std::unique_ptr<Zov::Platform::ChildProcess> m_unshare;
    pid_t m_pid = 0;
};

// Where a test's peer program runs: in this PID namespace, or in one of its own.
enum class PeerPlace { Here, OwnPidNamespace };

// A peer program in a process of its own, here or in a PID namespace of its own; left running
// when gone here, killed when gone there.
class PeerProgram {
  public:
    PeerProgram(PeerPlace place, const std::string& program, const std::vector<std::string>& args) {
        std::error_code ec;
        if (place == PeerPlace::Here)
            m_here = Zov::Platform::ChildProcess::Start(program, args, "", ec);
        else
            m_apart = std::make_unique<PidNamespaceProgram>(program, args);
    }
    bool Started() const { return m_here || (m_apart && m_apart->Started()); }
    // Its process id on this side.
    pid_t Pid() const { return m_here ? m_here->Pid() : m_apart ? m_apart->Pid() : 0; }
    // Only SIGKILL reaches a peer in a PID namespace of its own.
    bool Kill(int signal) {
        return m_here ? m_here->Kill(signal) : m_apart && signal == SIGKILL && m_apart->Kill(std::chrono::seconds(60));
    }
    bool Wait(std::chrono::milliseconds timeout) { return m_here ? m_here->Wait(timeout) : m_apart && m_apart->Wait(timeout); }
    std::optional<int> ExitCode() const {
        return m_here ? m_here->ExitCode() : m_apart ? m_apart->ExitCode() : std::nullopt;
    }

  private:
    std::unique_ptr<Zov::Platform::ChildProcess> m_here;
    std::unique_ptr<PidNamespaceProgram> m_apart;
};

}  // namespace Zov::TestSupport
