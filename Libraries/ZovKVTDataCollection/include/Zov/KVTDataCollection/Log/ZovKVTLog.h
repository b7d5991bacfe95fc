#pragma once
// The runtime's error log "KVTDcErr.log": one line per event worth keeping (engine errors,
// client trace texts, applications removed by the heartbeat), each stamped
// "[yyyy-MM-dd hh:mm:ss] " with the local date and time. The file is created anew (emptied)
// when the log opens, unless the log is to keep what is there. Writing never throws: a log that
// cannot be written turns itself off.

#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

class CZovKVTLog {
public:
    static constexpr const char* kFileName = "KVTDcErr.log";

    // What becomes of a file that is already there when the log opens it (also on a reopen after
    // a write error): a started runtime's log begins empty; a runtime that could not start adds
    // its reason to the file as it is, for the file may be the log of another runtime that runs
    // in the same folder.
    enum class Existing { Emptied, Kept };

    // Opens <folder>/KVTDcErr.log (created when missing); an empty folder means the current
    // folder at the time of construction. Logging stays off for the object's life when the open
    // fails.
    explicit CZovKVTLog(const std::filesystem::path& folder = {}, Existing existing = Existing::Emptied);
    virtual ~CZovKVTLog();
    CZovKVTLog(const CZovKVTLog&) = delete;
    CZovKVTLog& operator=(const CZovKVTLog&) = delete;

    // The process's one error log, opened in the current folder on first use (emptied). The
    // runtime touches it once it has started, so each start begins with an empty file.
    static CZovKVTLog& Instance();

    // Appends "[date time] " + text + line end and flushes. 0 when logging is off (nothing
    // written), else 1. When the file was removed or a write fails, the file is created anew
    // and the line written once more; logging turns off when that reopen fails.
    int fn_WriteLine(const std::u16string& text) noexcept;

    bool IsLogging() const;
    const std::filesystem::path& Path() const { return m_path; }

    // "[yyyy-MM-dd hh:mm:ss] " for a broken-down local time (24-hour clock).
    static std::string FormatStamp(const std::tm& local);

private:
    bool OpenLocked() noexcept;
    void CloseLocked() noexcept;
    bool FileStillThereLocked() const noexcept;
    // False when the file was removed or replaced, or the write failed.
    bool WriteLocked(const std::string& line) noexcept;

    std::filesystem::path m_path;
    Existing m_existing = Existing::Emptied;
    int m_fd = -1;
    bool m_bLogging = false;
    mutable std::mutex m_lock;
};
