#pragma once
// Starting programs, waiting for them and finding running processes: the stand-in for process
// creation, process handles with exit codes and process snapshots.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace Zov::Platform {

class ChildProcess {
public:
    enum class Session {
        Inherit,  // the caller's session and process group: a terminal's Ctrl-C reaches it too
        Own,      // a new session: detached from the caller's terminal and its signals
    };
    // Starts `program` (a path, or a name searched in PATH when it has no '/') with `args`
    // (argv[1..]) in `workingFolder` (empty: the caller's). Null on failure with the reason.
    static std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                               const std::string& workingFolder, std::error_code& error,
                                               Session session = Session::Inherit);
    // Leaves a running child running; its exit is collected then by nobody but the system.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // True when the process has ended within `timeout` (0: just look).
    bool Wait(std::chrono::milliseconds timeout);
    bool Running() { return !Wait(std::chrono::milliseconds::zero()); }
    // Exit code once ended: the status given to exit(), or 128 + the signal that ended it.
    std::optional<int> ExitCode() const { return exitCode_; }
    bool Kill(int signal);  // false when it has ended already

private:
    ChildProcess() = default;
    bool Reap(bool block);
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> exitCode_;
};

// Ids of the running processes whose executable is named `name`. The comparison ignores ASCII
// case and a trailing ".exe" on either side (names come from the original platform's
// settings); the executable's file name is taken from /proc/<pid>/exe, else from argv[0].
std::vector<pid_t> FindProcessesByName(std::string_view name);

// True while a process with this id exists (any process, not only children). An id says nothing
// of a process of another PID namespace and may name a newer process: whether the owner of a
// shared entry has ended is told by its liveness token (Liveness.h).
bool ProcessExists(pid_t pid);

}  // namespace Zov::Platform
