/*
 * Finds the port of a runtime instance for a customer and version, and launches one when none
 * answers and the caller allows it. FindOrStart tries the registered port first, then Start looks
 * up the installed version and tries its configured port, and only then does LaunchOnFreeBlock
 * start a program and probe it until it answers, ends or is cancelled. A port is handed out only
 * after Probe has matched the identity behind it. The entries and the started processes share
 * lock_, which is not held during probes; the cancel flag and the reaper thread have locks of
 * their own.
 */
#include "InstanceRegistry.h"

#include "InstanceProbe.h"
#include "PortSearch.h"

#include <Zov/KVT/CommLayer/RuntimePorts.h>
#include <Zov/KVT/VersionEntry.h>
#include <Zov/Platform/Text.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace Zov::KVT::Broker {
namespace {

// A wait follows each failed probe, so a silent runtime gets 20 waits of 1000 ms, at least 20
// seconds, plus the time the probes themselves take.
constexpr int kProbesAfterLaunch = 20;
constexpr auto kProbeInterval = std::chrono::milliseconds(1000);

// The launcher's folder: its path up to the last separator (either kind, as registry values
// written on other systems may hold backslashes).
std::string FolderOf(const std::string& path) {
    // "/opt/kvt/run" gives "/opt/kvt"; "run" and "/run" both give an empty folder.
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos || cut == 0 ? std::string() : path.substr(0, cut);
}

}  // namespace

CInstanceRegistry::CInstanceRegistry()
    : log_([](const std::string& line) { std::fprintf(stderr, "ZovKVTMiniServer: %s\n", line.c_str()); }) {}

CInstanceRegistry::~CInstanceRegistry() {
    {
        // The flag changes under the lock the reaper tests it with, so the wake-up cannot fall
        // between its test and its wait. The join keeps the members alive until the thread has
        // finished with them.
        std::lock_guard guard(reaperLock_);
        reaperStop_ = true;
    }
    reaperWake_.notify_all();
    reaper_.join();
}

void CInstanceRegistry::Report(const std::string& line) const {
    if (log_) log_(line);
}

void CInstanceRegistry::Register(int port, int customer, const std::u16string& version) {
    std::lock_guard guard(lock_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.customer == customer && e.version == version; });
    // One entry is kept for each customer and version: registering the pair again replaces its
    // port.
    if (it == entries_.end()) it = entries_.insert(entries_.end(), Entry{});
    it->customer = customer;
    it->version = version;
    it->port = port;
}

void CInstanceRegistry::Forget(int customer, const std::u16string& version) {
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [&](const Entry& e) { return e.customer == customer && e.version == version; });
}

bool CInstanceRegistry::Probe(int port, int customer, const std::u16string& version) {
    // Each step runs only when the one before it succeeded; a failed step counts as no match.
    bool matched = false;
    // The whole block of ports must fit below 65536, not just the base port, because the status
    // port is derived from it.
    if (port > 0 && port + kPortsPerInstance - 1 <= 0xFFFF) {
        CInstanceProbe control;
        if (control.Connect(unsigned(port))) {
            // The control connection stays open throughout: its session number opens the status
            // session, and Stop goes out on it last.
            if (const auto session = control.ReceiveSessionStart()) {
                CInstanceProbe status;
                std::optional<InstanceIdentity> identity;
                if (status.Connect(CommLayer::PortOf(unsigned(port), CommLayer::RuntimePort::Status)) &&
                    status.StartStatusSession(*session))
                    identity = status.RequestIdentity();
                const bool closed = identity && status.CloseStatusSession();
                status.Close();
                // The identity counts only when both sessions were also closed in order. An empty
                // version accepts whatever version the instance reports, but the customer must
                // still match.
                if (closed && control.Stop())
                    matched = identity->customer == customer && (version.empty() || identity->version == version);
            }
        }
        control.Close();
    }
    // A failed probe also drops the entry filed under this pair, so a later request does not try
    // the dead port again.
    if (!matched) Forget(customer, version);
    return matched;
}

void CInstanceRegistry::FindOrStart(int* port, int customer, const std::u16string& version, bool start) {
    if (port == nullptr) return;
    *port = 0;
    ReapStarted();
    // The port is copied out under the lock and probed after its release, as a probe can wait
    // seconds on the network and would hold up other requests. 0 means that no entry was found.
    int known = 0;
    {
        std::lock_guard guard(lock_);
        for (const auto& e : entries_)
            if (e.customer == customer && e.version == version) known = e.port;
    }
    if (known != 0 && Probe(known, customer, version)) {
        *port = known;
        return;
    }
    // With start false the caller gets 0 here, and nothing is looked up or launched.
    if (start) *port = Start(customer, version);
}

int CInstanceRegistry::Start(int customer, const std::u16string& version) {
    int installedCustomer = -1;
    int port = 0;
    int idleTime = -1;
    std::u16string installedVersion;
    std::u16string launcher;
    // The lookup can fail and still have filled in a port, which the branch for a missing launcher
    // relies on.
    const bool found = Zov::KVT::fn_GetInstalledDataCollection(customer, version, &installedCustomer, &port,
                                                               &installedVersion, &idleTime, &launcher) == 0;
    const std::string wanted = "customer " + std::to_string(customer) + " version \"" +
                               Zov::Platform::Utf16ToUtf8(version) + "\"";
    if (!found) {
        // Without a launcher only an instance already running at the configured port can serve.
        if (port == 0) return 0;
        if (Probe(port, customer, installedVersion)) {
            // Filed under the version that was asked for, not the installed one, since FindOrStart
            // searches by the requested text. A request with an empty version is thus found again
            // by its empty version.
            Register(port, customer, version);
            return port;
        }
        Report("no runtime for " + wanted + ": no installed version with a launcher path (KVT_DC), and none " +
               "answers on the configured port " + std::to_string(port));
        return 0;
    }
    // An instance that already answers on the configured port is used as it is; a new one is
    // launched only when this probe fails.
    if (!Probe(port, customer, installedVersion)) {
        port = LaunchOnFreeBlock(wanted, launcher, port, installedCustomer, idleTime, installedVersion);
        if (port == 0) return 0;
    }
    Register(port, installedCustomer, version);
    return port;
}

int CInstanceRegistry::LaunchOnFreeBlock(const std::string& wanted, const std::u16string& launcher, int configured,
                                         int customer, int idleTime, const std::u16string& version) {
    const std::string program = Zov::Platform::Utf16ToUtf8(launcher);
    int searchFrom = configured;
    // Each pass launches at most one program. Only one that ended early, with its port block now
    // taken, leads to another pass, and kLaunchesPerStart bounds those; every other outcome
    // returns.
    for (int launch = 1;; ++launch) {
        const int port = FindFreePortBlock(searchFrom);
        if (port == 0) {
            Report("no runtime for " + wanted + ": no free block of " + std::to_string(kPortsPerInstance) +
                   " ports from port " + std::to_string(searchFrom));
            return 0;
        }
        std::string error;
        const pid_t process = Launch(launcher, port, customer, idleTime, version, error);
        if (process < 0) {
            Report("no runtime for " + wanted + ": the launcher \"" + program + "\" cannot be started: " + error);
            return 0;
        }
        // An instance that never answered is not a runtime to hand out.
        std::string why;
        const LaunchOutcome outcome = ProbeStarted(process, port, customer, version, why);
        if (outcome == LaunchOutcome::Answered) return port;
        if (outcome == LaunchOutcome::Cancelled) return 0;
        const std::string launched = "the launcher \"" + program + "\" (process " + std::to_string(process) +
                                     ", base port " + std::to_string(port) + ") " + why;
        // Others bind ports too: one of the block may have been taken between the search and the
        // runtime's bind, which then ends at once. A block still taken after the program ended
        // is passed over like any other taken block.
        if (outcome == LaunchOutcome::Ended && launch < kLaunchesPerStart && !cancelled_ && !IsPortBlockFree(port)) {
            Report("runtime for " + wanted + ": " + launched + ", and a port of its block is taken now; " +
                   "launching again on the next free block");
            // Moves past the block that was lost, so the next search does not begin with it again.
            searchFrom = NextPortBlock(port);
            continue;
        }
        Report("no runtime for " + wanted + ": " + launched);
        return 0;
    }
}

pid_t CInstanceRegistry::Launch(const std::u16string& launcher, int basePort, int customer, int idleTime,
                                const std::u16string& version, std::string& error) {
    const std::string program = Zov::Platform::Utf16ToUtf8(launcher);
    const std::vector<std::string> args{"-baseport", std::to_string(basePort), "-customer", std::to_string(customer),
                                        "-idletime", std::to_string(idleTime), "-version",
                                        Zov::Platform::Utf16ToUtf8(version)};
    std::error_code code;
    auto child = Zov::Platform::ChildProcess::Start(program, args, FolderOf(program), code,
                                                    Zov::Platform::ChildProcess::Session::Own);
    if (!child) {
        error = code.message();
        return -1;
    }
    const pid_t pid = child->Pid();
    std::lock_guard guard(lock_);
    // The list owns the child from here on; callers get only the process id and look the child up
    // by it.
    started_.push_back(std::move(child));
    return pid;
}

bool CInstanceRegistry::StartedProcessRuns(pid_t process, std::optional<int>* exitCode) {
    std::lock_guard guard(lock_);
    for (auto& child : started_)
        if (child->Pid() == process) {
            // Running() comes before ExitCode() because it is the call that collects the exit.
            const bool running = child->Running();
            if (exitCode) *exitCode = child->ExitCode();
            return running;
        }
    // A process no longer in the list, for example one removed by ReapStarted for another request,
    // counts as ended, and exitCode stays untouched. ProbeStarted then reports the end without a
    // code.
    return false;
}

CInstanceRegistry::LaunchOutcome CInstanceRegistry::ProbeStarted(pid_t process, int port, int customer,
                                                                  const std::u16string& version, std::string& why) {
    why.clear();
    for (int i = 0; i < kProbesAfterLaunch; ++i) {
        // The probe comes before the process check, so an answer counts even if the launched
        // program itself has already ended.
        if (Probe(port, customer, version)) return LaunchOutcome::Answered;
        std::optional<int> exitCode;
        if (!StartedProcessRuns(process, &exitCode)) {
            why = exitCode ? "ended with exit code " + std::to_string(*exitCode) + " before its runtime answered"
                           : "ended before its runtime answered";
            return LaunchOutcome::Ended;
        }
        std::unique_lock guard(cancelLock_);
        // Waits instead of sleeping, so that Cancel ends the pause at once. The condition is
        // tested before waiting, so a cancel that came during the probe is noticed here too.
        if (cancelChanged_.wait_for(guard, kProbeInterval, [this] { return cancelled_.load(); }))
            return LaunchOutcome::Cancelled;
    }
    why = "started, but its runtime did not answer with customer " + std::to_string(customer) + " version \"" +
          Zov::Platform::Utf16ToUtf8(version) + "\" within " + std::to_string(kProbesAfterLaunch) + " probes";
    return LaunchOutcome::Silent;
}

void CInstanceRegistry::Cancel() {
    {
        std::lock_guard guard(cancelLock_);
        // The flag stays set, and the launched process is not ended by it. A probe under way runs
        // to its end first.
        cancelled_ = true;
    }
    cancelChanged_.notify_all();
}

void CInstanceRegistry::ReapStarted() {
    std::lock_guard guard(lock_);
    // Removes the ended children together with their exit codes; those still running keep their
    // entries.
    std::erase_if(started_, [](const auto& child) { return !child->Running(); });
}

void CInstanceRegistry::CollectEnded() {
    std::lock_guard guard(lock_);
    // Collects the exit of each that ended; the entry, with its exit code, stays for the launch
    // that waits for it and goes with the next request.
    for (auto& child : started_) child->Running();
}

void CInstanceRegistry::ReapUntilDestroyed() {
    std::unique_lock guard(reaperLock_);
    // The wait gives false when the interval has passed, which leads to a collection, and true
    // once the destructor has set the flag, which ends the thread.
    while (!reaperWake_.wait_for(guard, kReapInterval, [this] { return reaperStop_; })) {
        // Released while collecting, so that the destructor can set its flag without waiting for
        // lock_ as well.
        guard.unlock();
        CollectEnded();
        guard.lock();
    }
}

std::vector<pid_t> CInstanceRegistry::StartedProcesses() {
    // ReapStarted takes and releases lock_ itself, so it is called before the lock is taken here.
    // The ids are a snapshot: a process may end right afterwards.
    ReapStarted();
    std::lock_guard guard(lock_);
    std::vector<pid_t> pids;
    for (const auto& child : started_) pids.push_back(child->Pid());
    return pids;
}

}  // namespace Zov::KVT::Broker
