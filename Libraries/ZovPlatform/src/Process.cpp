/*
 * Starts child processes, waits for them and signals them, and finds running processes by name
 * through /proc. Wait, Kill and the destructor all go through Reap, the one place that collects a
 * child's exit status and stores it. Once the status is collected the system may give the pid to
 * another process, so the stored exit code is what keeps later calls away from it.
 */
#include "Zov/Platform/Process.h"

#include "Zov/Platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Zov::Platform {
namespace {

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    // The -1 makes Wait fall back to looking at short intervals.
    errno = ENOSYS;
    return -1;
#endif
}

std::string_view BaseName(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view WithoutExe(std::string_view name) {
    // "Tool.EXE" and "tool" thus compare as equal, while a name that is just ".exe" stays whole.
    if (name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), std::string_view(".exe")))
        return name.substr(0, name.size() - 4);
    return name;
}

std::string ExecutableName(const std::string& procDir) {
    char buf[4096];
    ssize_t n = readlink((procDir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string_view target(buf, size_t(n));
        // The kernel appends this to the link's target once the running binary has been removed or
        // replaced.
        constexpr std::string_view deleted = " (deleted)";
        if (target.size() > deleted.size() && target.substr(target.size() - deleted.size()) == deleted)
            target.remove_suffix(deleted.size());
        return std::string(BaseName(target));
    }
    // Without a readable link the first argument serves instead; arguments here are separated by
    // NUL. The result is empty if that cannot be read either.
    std::ifstream cmdline(procDir + "/cmdline", std::ios::binary);
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    return std::string(BaseName(argv0));
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                                  const std::string& workingFolder, std::error_code& error,
                                                  Session session) {
    error.clear();
    if (program.empty()) {
        error = std::error_code(EINVAL, std::generic_category());
        return nullptr;
    }
    // The array borrows the strings of program and args, which outlive the spawn call, and must
    // end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling, not with what this process ignores.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    // Signals blocked in the calling thread would otherwise stay blocked in the child.
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (session == Session::Own) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    // A bare name is searched for in PATH; one with a slash is used as a path.
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                 : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // The spawn functions return the error number instead of setting errno.
        error = std::error_code(rc, std::generic_category());
        return nullptr;
    }
    std::unique_ptr<ChildProcess> child(new ChildProcess);
    child->pid_ = pid;
    child->pidfd_ = PidfdOpen(pid);
    return child;
}

ChildProcess::~ChildProcess() {
    // Collects a child that has ended, so that no zombie stays, but neither waits for nor stops
    // one still running.
    Reap(false);
    if (pidfd_ >= 0) close(pidfd_);
}

// True means the exit code is known. A child still running (waitpid gives 0) and a status that
// cannot be collected (-1) both give false.
bool ChildProcess::Reap(bool block) {
    if (exitCode_) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return false;
    // As in a shell, a child that exits with 3 gives 3, and one killed by SIGKILL (9) gives 128 +
    // 9 = 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return true;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (Reap(false)) return true;
    auto deadline = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds::zero());
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // One last look at the deadline, so a child that ended during the final sleep still
        // counts.
        if (left <= std::chrono::milliseconds::zero()) return Reap(false);
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            // poll takes an int, so each round is capped at an hour; the loop continues until the
            // deadline.
            int ms = int(std::min<long long>(left.count(), 1000 * 60 * 60));
            int n = poll(&p, 1, ms);
            // The descriptor turns readable when the process ends, so the blocking call returns at
            // once.
            if (n > 0) return Reap(true);
            if (n < 0 && errno != EINTR) return Reap(false);
        } else {
            // No process descriptors on this kernel: look again every few milliseconds.
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
            if (Reap(false)) return true;
        }
    }
}

bool ChildProcess::Kill(int signal) {
    // A child that ended but was not yet collected keeps its pid, so after this check the signal
    // cannot hit an unrelated process.
    if (Reap(false)) return false;
    return kill(pid_, signal) == 0;
}

std::vector<pid_t> FindProcessesByName(std::string_view name) {
    std::vector<pid_t> found;
    std::string_view wanted = WithoutExe(BaseName(name));
    if (wanted.empty()) return found;
    DIR* dir = opendir("/proc");
    if (!dir) return found;
    while (dirent* e = readdir(dir)) {
        auto pid = ParseInt64Strict(Widen(e->d_name), 10, false);
        // Entries that are not numbers, such as "self", are not process folders.
        if (!pid || *pid <= 0 || *pid > INT32_MAX) continue;
        std::string exe = ExecutableName(std::string("/proc/") + e->d_name);
        if (!exe.empty() && EqualsNoCase(WithoutExe(exe), wanted)) found.push_back(pid_t(*pid));
    }
    closedir(dir);
    return found;
}

bool ProcessExists(pid_t pid) {
    // Zero and negative values would address process groups instead of one process.
    if (pid <= 0) return false;
    // Signal 0 only checks: EPERM means the process exists but may not be signalled from here. A
    // zombie counts as existing too.
    return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace Zov::Platform
