#pragma once
// The runtime instances the broker knows, and finding or starting the one that serves a
// customer number and version. The broker thread asks for one instance at a time.
//
// An instance is known only once it has answered its probe with the expected identity.

#include <Zov/Platform/Process.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Zov::KVT::Broker {

class CInstanceRegistry {
public:
    // Receives one line for every request that finds or starts no runtime, saying why, and one
    // for every launch repeated on another port block.
    using Log = std::function<void(const std::string& line)>;

    // Launches for one request: a runtime that ends because a port of its block was taken after
    // the search found the block free is launched again on the next free block.
    static constexpr int kLaunchesPerStart = 4;
    // How often the started runtimes are looked at, so that one that ended is collected then
    // and does not stay behind as a zombie process until the next request.
    static constexpr auto kReapInterval = std::chrono::seconds(1);

    CInstanceRegistry();
    virtual ~CInstanceRegistry();

    // Where the reasons go (by default the broker's log, standard error). Set before the
    // first request.
    void SetLog(Log log) { log_ = std::move(log); }

    virtual void Register(int port, int customer, const std::u16string& version);
    // True when the instance at `port` answers with this customer and, unless `version` is
    // empty, this version. A failed probe forgets the entry of (customer, version).
    virtual bool Probe(int port, int customer, const std::u16string& version);
    // The base port of a live instance for (customer, version), starting one when `start` is
    // set and none answers. 0 when none could be found or started.
    virtual void FindOrStart(int* port, int customer, const std::u16string& version, bool start);

    // Ends the waits for started instances (the broker is stopping).
    void Cancel();

    // Ids of the runtime processes this registry started that still run (for shutdown and tests).
    std::vector<pid_t> StartedProcesses();

protected:
    // Starts the launcher in a session of its own (so that the signals of the broker's terminal
    // do not reach it): its process id, or -1 with the reason in `error` when the program could
    // not be started.
    virtual pid_t Launch(const std::u16string& launcher, int basePort, int customer, int idleTime,
                         const std::u16string& version, std::string& error);
    enum class LaunchOutcome {
        Answered,   // the instance answered with the expected identity
        Ended,      // the started program ended before its instance answered
        Silent,     // the started program runs, but its instance never answered
        Cancelled,  // the broker is stopping
    };
    // Probes after a launch: up to 20 times, 1 s apart, while the started program runs. Unless
    // the instance answered or the wait was cancelled, `why` tells what happened to the program.
    virtual LaunchOutcome ProbeStarted(pid_t process, int port, int customer, const std::u16string& version,
                                       std::string& why);
    bool StartedProcessRuns(pid_t process, std::optional<int>* exitCode = nullptr);

private:
    struct Entry {
        std::u16string version;
        int port = 0;
        int customer = -1;
    };
    int Start(int customer, const std::u16string& version);
    // Launches on the first free block from `configured` until a runtime answers: its base port,
    // or 0 with the reason logged.
    int LaunchOnFreeBlock(const std::string& wanted, const std::u16string& launcher, int configured, int customer,
                          int idleTime, const std::u16string& version);
    void Forget(int customer, const std::u16string& version);
    void ReapStarted();
    void CollectEnded();
    void ReapUntilDestroyed();
    void Report(const std::string& line) const;

    Log log_;
    std::atomic<bool> cancelled_{false};
    std::mutex cancelLock_;
    std::condition_variable cancelChanged_;
    std::mutex lock_;  // entries_, started_
    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<Zov::Platform::ChildProcess>> started_;
    // The reaper's stop; its lock is never held while lock_ is taken.
    std::mutex reaperLock_;
    std::condition_variable reaperWake_;
    bool reaperStop_ = false;
    std::thread reaper_{[this] { ReapUntilDestroyed(); }};  // last: starts once the members above exist
};

}  // namespace Zov::KVT::Broker
