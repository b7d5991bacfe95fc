#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>

#include <Zov/Platform/ProcessExit.h>
#include <Zov/Platform/Text.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file is read on the platform the runtime was first written for, so lines end as
// they did there.
constexpr const char* kLineEnd = "\r\n";

std::filesystem::path LogFilePath(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path base = folder.empty() ? std::filesystem::current_path(ec) : folder;
    if (ec) base.clear();
    // Absolute, so a later change of the current folder does not move the log on a reopen.
    std::filesystem::path full = base / CZovKVTLog::kFileName;
    std::filesystem::path absolute = std::filesystem::absolute(full, ec);
    return ec ? full : absolute;
}

}  // namespace

CZovKVTLog::CZovKVTLog(const std::filesystem::path& folder, Existing existing) : m_existing(existing) {
    try {
        m_path = LogFilePath(folder);
    } catch (...) {
        return;  // no path, no log: logging stays off
    }
    std::lock_guard guard(m_lock);
    m_bLogging = OpenLocked();
}

CZovKVTLog::~CZovKVTLog() {
    std::lock_guard guard(m_lock);
    CloseLocked();
}

namespace {
// Written by the runtime's threads, which may still run while the process exits: left as it is
// then (each line is written to the file at once, nothing waits for a close).
Zov::Platform::ProcessObject<CZovKVTLog> g_log;
}  // namespace

CZovKVTLog& CZovKVTLog::Instance() { return *g_log; }

bool CZovKVTLog::IsLogging() const {
    std::lock_guard guard(m_lock);
    return m_bLogging;
}

std::string CZovKVTLog::FormatStamp(const std::tm& local) {
    char date[64] = {};
    char time[64] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    std::string stamp = "[";
    stamp += date;
    stamp += ' ';
    stamp += time;
    stamp += "] ";
    return stamp;
}

int CZovKVTLog::fn_WriteLine(const std::u16string& text) noexcept {
    try {
        // The stamp is taken before the lock: lines of concurrent writers may appear slightly
        // out of time order, but nobody waits on a clock call under the lock.
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::string line = FormatStamp(local);
        line += Zov::Platform::Utf16ToUtf8(text);
        line += kLineEnd;

        std::lock_guard guard(m_lock);
        if (!m_bLogging) return 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (WriteLocked(line)) break;
            // The file was removed, replaced or failed to take the line: open it anew (emptied
            // unless the log keeps what is there) and write the line into it once more.
            CloseLocked();
            m_bLogging = OpenLocked();
            if (!m_bLogging) break;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

bool CZovKVTLog::OpenLocked() noexcept {
    if (m_path.empty()) return false;
    // Appending: when another start empties the file (it opens it anew), the next line lands at
    // the new end instead of at the old offset behind a gap of zero bytes; and lines that two
    // processes add to one file follow each other instead of overwriting each other.
    const int emptied = m_existing == Existing::Emptied ? O_TRUNC : 0;
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | emptied | O_APPEND | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

void CZovKVTLog::CloseLocked() noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool CZovKVTLog::FileStillThereLocked() const noexcept {
    struct stat open {};
    if (::fstat(m_fd, &open) != 0 || open.st_nlink == 0) return false;
    struct stat named {};
    if (::stat(m_path.c_str(), &named) != 0) return false;
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool CZovKVTLog::WriteLocked(const std::string& line) noexcept {
    if (m_fd < 0 || !FileStillThereLocked()) return false;
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(m_fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= size_t(n);
    }
    return true;
}
