#pragma once
// A shared-memory folder of its own: a mount namespace whose /dev/shm is a small tmpfs, as in a
// container with the usual 64 MB (or less), kept while the object lives by a process that only
// waits there. Programs started with EnterCommand() in front run in it (nsenter); this process
// reaches the folder as Folder() (through the waiting process's root), to fill it or to leave
// something there. Needs `unshare --mount` and `nsenter` as root; where they do not run,
// Available() is false and Reason() says why, for the test's skip. For test programs that link
// ZovPlatform.

#include "Zov/TestSupport/Eventually.h"
#include "Zov/TestSupport/SmallFileSystem.h"

#include <Zov/Platform/Process.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace Zov::TestSupport {

class PrivateShmFolder {
  public:
    explicit PrivateShmFolder(size_t bytes) {
        if (::geteuid() != 0) {
            m_reason = "a shared-memory folder of its own needs `unshare --mount` as root";
            return;
        }
        const std::string mount = "mount -t tmpfs -o size=" + std::to_string(bytes) +
                                  ",mode=1777 tmpfs /dev/shm && exec sleep 3600";
        std::error_code error;
        m_holder = Zov::Platform::ChildProcess::Start(
            "unshare", {"--mount", "--propagation", "private", "sh", "-c", mount}, "", error);
        if (!m_holder) {
            m_reason = "`unshare` does not start here: " + error.message();
            return;
        }
        m_folder = "/proc/" + std::to_string(m_holder->Pid()) + "/root/dev/shm";
        // Ready once the folder seen through the holder is another file system than ours.
        struct stat own {};
        ::stat("/dev/shm", &own);
        const bool mounted = Eventually([&] {
            struct stat there {};
            return (::stat(m_folder.c_str(), &there) == 0 && there.st_dev != own.st_dev) || !m_holder->Running();
        }, std::chrono::seconds(60));
        if (!mounted || !m_holder->Running()) {
            m_reason = "`unshare --mount` with a tmpfs on /dev/shm fails here (no mount namespaces for root?)";
            m_holder.reset();
            return;
        }
        m_available = true;
    }
    ~PrivateShmFolder() {
        if (m_holder && m_holder->Running()) {
            m_holder->Kill(SIGKILL);
            m_holder->Wait(std::chrono::seconds(10));
        }
    }
    PrivateShmFolder(const PrivateShmFolder&) = delete;
    PrivateShmFolder& operator=(const PrivateShmFolder&) = delete;

    bool Available() const { return m_available; }
    const std::string& Reason() const { return m_reason; }
    // The folder, seen from this process.
    const std::filesystem::path& Folder() const { return m_folder; }
    // The words that run a program in the folder's mount namespace: "nsenter" and its arguments,
    // then the program and its own.
    std::vector<std::string> EnterCommand() const {
        return {"nsenter", "--target", std::to_string(m_holder ? m_holder->Pid() : 0), "--mount", "--"};
    }
    // Starts `program` with `args` in the namespace.
    std::unique_ptr<Zov::Platform::ChildProcess> Start(const std::string& program,
                                                       const std::vector<std::string>& args) const {
        std::vector<std::string> words = EnterCommand();
        words.push_back(program);
        words.insert(words.end(), args.begin(), args.end());
        std::error_code error;
        return Zov::Platform::ChildProcess::Start(words.front(), {words.begin() + 1, words.end()}, "", error);
    }
    // Takes all of the folder's room but `leaveFree` bytes (whole pages); Free gives it back.
    bool Fill(size_t leaveFree = 0) const { return m_available && FillFolder(m_folder, leaveFree); }
    void Free() const { FreeFolder(m_folder); }

  private:
    std::unique_ptr<Zov::Platform::ChildProcess> m_holder;
    std::filesystem::path m_folder;
    std::string m_reason;
    bool m_available = false;
};

}  // namespace Zov::TestSupport
