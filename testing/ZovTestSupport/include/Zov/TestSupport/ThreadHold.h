#pragma once
// Threads of the test process held, as a stop signal or a machine too loaded to run the process
// holds them. ThreadHold holds chosen threads wherever they are, each waiting in a signal handler
// until it is let go; HoldPoint holds the thread that reaches a chosen point (a hook of a test's
// subclass that the code under test calls), so that what other threads do meanwhile happens
// there for certain instead of when the scheduler happens to pause that thread there.

#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Zov::TestSupport {

class ThreadHold {
public:
    static constexpr size_t kMaxThreads = 4;
    ThreadHold() {
        for (sem_t& release : releases_) sem_init(&release, 0, 0);
        sem_init(&arrived_, 0, 0);
        struct sigaction action {};
        action.sa_handler = &ThreadHold::Held;
        sigemptyset(&action.sa_mask);
        sigaction(kSignal, &action, &previous_);
    }
    ~ThreadHold() {
        sigaction(kSignal, &previous_, nullptr);
        for (sem_t& release : releases_) sem_destroy(&release);
        sem_destroy(&arrived_);
    }
    // Holds the threads `tids` (at most kMaxThreads) for `pause` once each of them is held (at
    // most 5 s), then lets them go in their order, `between` apart; false when not all came, and
    // at once, holding none, when a thread id is unknown (0) or there are too many.
    bool Hold(const std::vector<pid_t>& tids, std::chrono::milliseconds pause, std::chrono::milliseconds between) {
        if (!ValidTids(tids)) return false;
        const bool all = Signal(tids);
        std::this_thread::sleep_for(pause);
        for (size_t i = 0; i < tids.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(between);
            sem_post(&releases_[i]);
        }
        return all;
    }
    // Holds the threads `tids` (at most kMaxThreads) until Release: true once every one of them
    // is held (at most 5 s), false, holding none, when a thread id is unknown or there are too
    // many. For a hold whose end the test chooses by what it waits for meanwhile.
    bool Start(const std::vector<pid_t>& tids) {
        if (!ValidTids(tids)) return false;
        started_ = tids.size();
        return Signal(tids);
    }
    // Lets the threads of Start go.
    void Release() {
        for (size_t i = 0; i < started_; ++i) sem_post(&releases_[i]);
        started_ = 0;
    }

    // The threads of this process named `name`.
    static std::vector<pid_t> Named(const std::string& name) {
        std::vector<pid_t> tids;
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks) return tids;
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            if (std::getline(comm, line) && line == name) tids.push_back(pid_t(std::stoi(entry->d_name)));
        }
        closedir(tasks);
        return tids;
    }

private:
    static bool ValidTids(const std::vector<pid_t>& tids) {
        if (tids.size() > kMaxThreads) return false;
        for (pid_t tid : tids)
            if (tid <= 0) return false;
        return true;
    }
    // Sends each of `tids` the hold signal; true once every one of them is held (at most 5 s).
    bool Signal(const std::vector<pid_t>& tids) {
        while (sem_trywait(&arrived_) == 0) {
        }
        for (size_t i = 0; i < kMaxThreads; ++i) tids_[i] = i < tids.size() ? tids[i] : 0;
        for (pid_t tid : tids) syscall(SYS_tgkill, getpid(), tid, kSignal);
        // Each held thread posts once from its signal handler (a semaphore post is safe there).
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += 5;
        size_t held = 0;
        while (held < tids.size()) {
            if (sem_clockwait(&arrived_, CLOCK_MONOTONIC, &until) == 0)
                ++held;
            else if (errno != EINTR)
                break;
        }
        return held == tids.size();
    }

    static constexpr int kSignal = SIGUSR2;
    static void Held(int) {
        const int saved = errno;
        const pid_t self = pid_t(syscall(SYS_gettid));
        for (size_t i = 0; i < kMaxThreads; ++i) {
            if (tids_[i] != self) continue;
            sem_post(&arrived_);
            while (sem_wait(&releases_[i]) != 0 && errno == EINTR) {
            }
        }
        errno = saved;
    }
    static inline sem_t releases_[kMaxThreads];
    static inline std::atomic<pid_t> tids_[kMaxThreads];
    static inline sem_t arrived_;
    struct sigaction previous_ {};
    size_t started_ = 0;
};

class HoldPoint {
public:
    HoldPoint() = default;
    HoldPoint(const HoldPoint&) = delete;
    HoldPoint& operator=(const HoldPoint&) = delete;

    // Called at the point by the thread to be held: waits there until Release. The wait is
    // bounded by `limit`, so that a test that fails before its release leaves no thread stuck.
    // After Release every thread passes at once.
    void Reach(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(m_mutex);
        ++m_reached;
        m_changed.notify_all();
        m_changed.wait_for(lock, limit, [this] { return m_released; });
    }
    // Waits until a thread has reached the point; false after the time-out.
    bool WaitReached(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_reached > 0; });
    }
    bool Reached() {
        std::lock_guard lock(m_mutex);
        return m_reached > 0;
    }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_reached = 0;
    bool m_released = false;
};

}  // namespace Zov::TestSupport
