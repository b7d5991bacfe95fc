#pragma once
// The launcher as a program of its own with few descriptors (`ulimit -n`, as a crowded account or
// service unit may give it), working sessions of it and a flood of control and data connections
// that wants far more descriptors than it has: where the limits tests and the launcher benchmark
// begin. The launcher's threads, descriptors, limits and sockets are read from /proc.

#include "Runtime/FreePorts.h"
#include "Runtime/RuntimeClient.h"
#include "Runtime/WorkingSession.h"
#include "Zov/TestSupport/Eventually.h"

#include <Zov/Platform/Process.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace LauncherTest {

// Entries of a folder of /proc (threads, descriptors), not counting "." and "..".
inline size_t EntriesOf(const std::string& folder) {
    size_t count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

using Zov::TestSupport::Eventually;

// A TCP socket of a process, as its network namespace's table shows it.
struct TcpSocketRow {
    unsigned int port;      // local
    std::string state;      // the table's code: "01" established, "0A" listening
    unsigned long rxQueue;  // received and not yet read; a listener's accept queue
};

// The TCP sockets of a process, read from /proc: its sockets (by inode) among the sockets of its
// network namespace.
inline std::vector<TcpSocketRow> TcpSocketsOf(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> socketInodes;  // of "socket:[inode]"
    std::error_code listing;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", listing)) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) socketInodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<TcpSocketRow> rows;
    std::ifstream tcp(proc + "/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the heading
    while (std::getline(tcp, line)) {
        // slot, local address, remote address, state, queues (tx:rx), timer, retransmits, uid,
        // time-out, inode.
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (!socketInodes.count(inode)) continue;  // not the process's
        rows.push_back({unsigned(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)), state,
                        std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16)});
    }
    return rows;
}

// The listening TCP sockets of a process with the clients waiting in each one's accept queue.
inline std::map<unsigned int, unsigned long> WaitingAtListenersOf(pid_t pid) {
    std::map<unsigned int, unsigned long> waiting;  // port -> clients in the accept queue
    for (const TcpSocketRow& row : TcpSocketsOf(pid))
        if (row.state == "0A") waiting[row.port] = row.rxQueue;
    return waiting;
}

// Bytes that the connections of a process on one of its ports have received and not yet read.
inline unsigned long UnreadBytesAt(pid_t pid, unsigned int port) {
    unsigned long unread = 0;
    for (const TcpSocketRow& row : TcpSocketsOf(pid))
        if (row.state == "01" && row.port == port) unread += row.rxQueue;
    return unread;
}

class LimitedLauncher {
public:
    static constexpr int kDescriptorLimit = 256;

    // The launcher runs in `folder` (its log, out.txt and err.txt) with a settings registry below it.
    explicit LimitedLauncher(std::filesystem::path folder) : m_folder(std::move(folder)) {
        setenv("ZOV_REGISTRY", (m_folder / "registry").c_str(), 1);
    }
    ~LimitedLauncher() {
        if (m_process && m_process->Running()) {
            m_process->Kill(SIGKILL);
            m_process->Wait(std::chrono::seconds(5));
        }
        unsetenv("ZOV_REGISTRY");
    }
    LimitedLauncher(const LimitedLauncher&) = delete;
    LimitedLauncher& operator=(const LimitedLauncher&) = delete;

    // Starts the launcher with the shell's descriptor limits (`ulimit` arguments) and waits until
    // it greets a client; empty when it does, else what went wrong.
    std::string Start(const std::string& limits) {
        m_base = KVTTest::FreeBasePort();
        if (m_base == 0) return "no free base port";
        // The shell sets its limits and becomes the launcher.
        const std::string command = "ulimit " + limits + " && exec '" + ZOV_LAUNCHER_PATH + "' -baseport " +
                                    std::to_string(m_base) + " >out.txt 2>err.txt";
        std::error_code error;
        m_process = Zov::Platform::ChildProcess::Start("/bin/sh", {"-c", command}, m_folder.string(), error);
        if (!m_process) return "cannot start: " + error.message();
        const bool greets = Eventually(
            [&] {
                KVTTest::RuntimeClient probe(m_base);
                return probe.Connected() && probe.ReadSessionGreeting().has_value();
            },
            std::chrono::seconds(20));
        return greets ? std::string() : "no greeting; its errors: " + ReadText("err.txt");
    }

    uint16_t Base() const { return m_base; }
    pid_t Pid() const { return m_process ? m_process->Pid() : -1; }
    bool Running() { return m_process && m_process->Running(); }

    std::string ReadText(const char* name) const {
        std::ifstream in(m_folder / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Proc(const char* what) const { return "/proc/" + std::to_string(Pid()) + "/" + what; }
    size_t Threads() const { return EntriesOf(Proc("task")); }
    // Bytes the launcher's connections on one of its ports have received and not yet read.
    unsigned long UnreadBytes(uint16_t port) const { return UnreadBytesAt(Pid(), port); }
    size_t Descriptors() const { return EntriesOf(Proc("fd")); }
    // The launcher's soft and hard descriptor limits.
    std::pair<long long, long long> DescriptorLimits() const {
        std::ifstream limits(Proc("limits"));
        std::string line;
        while (std::getline(limits, line) && line.rfind("Max open files", 0) != 0) {
        }
        std::istringstream fields(line.substr(std::min(line.size(), std::string("Max open files").size())));
        long long soft = 0, hard = 0;
        fields >> soft >> hard;
        return {soft, hard};
    }

    // A working session of the launcher: control, ping and data connection.
    std::unique_ptr<KVTTest::WorkingSession> OpenSession() const {
        return std::make_unique<KVTTest::WorkingSession>(m_base, uint16_t(m_base + 5), uint16_t(m_base + 3));
    }

    // Twice as many control and data connections as the launcher has descriptors, each connected
    // (taken or refused by the launcher, or waiting for it) when this returns.
    std::vector<std::unique_ptr<KVTTest::RuntimeClient>> Flood() const {
        std::vector<std::unique_ptr<KVTTest::RuntimeClient>> flood;
        for (int i = 0; i < kDescriptorLimit; ++i) {
            flood.push_back(std::make_unique<KVTTest::RuntimeClient>(m_base));
            flood.push_back(std::make_unique<KVTTest::RuntimeClient>(uint16_t(m_base + 3)));
        }
        return flood;
    }
    // Waits until the launcher has settled at its limit under a flood: its descriptors stay the
    // same and only its reserve is left, every connection having been taken or refused.
    bool SettleAtTheLimit(std::chrono::milliseconds timeout) const {
        size_t last = 0;
        return Eventually(
            [&] {
                const size_t now = Descriptors();
                const bool steady = now == last && now + 40 >= size_t(kDescriptorLimit);
                last = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                return steady;
            },
            timeout);
    }

    // Waits until every client of a flood has been taken or refused: none waits at any of the
    // launcher's six listeners.
    bool NoClientWaits(std::chrono::milliseconds timeout) const {
        return Eventually(
            [&] {
                const auto waiting = WaitingAtListenersOf(Pid());
                return waiting.size() == 6 && std::all_of(waiting.begin(), waiting.end(),
                                                          [](const auto& listener) { return listener.second == 0; });
            },
            timeout);
    }
    std::string DescribeListeners() const {
        const auto waiting = WaitingAtListenersOf(Pid());
        std::string text = std::to_string(waiting.size()) + " listeners:";
        for (const auto& [port, clients] : waiting)
            text += " port " + std::to_string(port) + " (" + std::to_string(clients) + " waiting)";
        return text;
    }

private:
    const std::filesystem::path m_folder;
    uint16_t m_base = 0;
    std::unique_ptr<Zov::Platform::ChildProcess> m_process;
};

}  // namespace LauncherTest
