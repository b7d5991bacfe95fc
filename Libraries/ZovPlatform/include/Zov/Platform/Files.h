#pragma once
// A file over a POSIX descriptor with the open modes of Windows-derived code, and whole-file
// helpers. Every failure is an std::error_code (errno category); a write either writes every
// byte or reports how many it wrote before it failed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace Zov::Platform {

class File {
  public:
    enum class Mode {
        Read,             // existing file, reading only
        Write,            // create, or empty an existing file; writing only
        ReadWrite,        // existing file, reading and writing, content kept
        ReadWriteCreate,  // create when missing, reading and writing, content kept
        Append,           // create when missing; every write goes to the end (also across processes)
    };
    enum class Origin { Begin, Current, End };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes a file already open first. New files get mode 0666 less the umask.
    std::error_code Open(const std::filesystem::path& path, Mode mode);
    bool IsOpen() const { return fd_ >= 0; }
    // Closing reports the failure of a deferred write (for example a full disk over NFS).
    std::error_code Close();

    // Reads until `buffer` is full or the end of the file; `got` is the count read (also on failure).
    std::error_code Read(std::span<uint8_t> buffer, size_t& got);
    // Writes every byte, retrying partial writes; on failure `written` (when given) holds the
    // count that did reach the file.
    std::error_code Write(std::span<const uint8_t> bytes, size_t* written = nullptr);
    std::error_code Write(std::string_view bytes, size_t* written = nullptr);

    std::error_code Seek(int64_t offset, Origin origin, uint64_t* position = nullptr);
    std::error_code Position(uint64_t& position) const;
    std::error_code Size(uint64_t& size) const;
    std::error_code Truncate(uint64_t size);
    // Pushes written data to the storage device.
    std::error_code Sync();

    int Descriptor() const { return fd_; }
    // Takes ownership of an open descriptor.
    static File Adopt(int fd);

  private:
    int fd_ = -1;
};

// Opens a path given as UTF-16 text with the open(2) `flags` (O_CLOEXEC added; new files get
// mode 0666 less the umask), for the descriptor-owning file classes of the object stream and
// the chapter file. The text is used as given ('\\' is no separator). Returns 0 with the
// descriptor in `fd`, or the errno value: EINVAL for an empty path, text that is not well-formed
// UTF-16, or a NUL inside.
int OpenUtf16Path(std::u16string_view path, int flags, int& fd);

// The whole content of a file.
std::error_code ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& content);
std::error_code ReadWholeFile(const std::filesystem::path& path, std::string& content);

// Replaces the file's content so that a reader sees either the old or the new content, never
// a mix: the bytes go to a temporary file in the same folder, are synced and renamed over the
// target. A failure leaves the old content and no temporary file behind.
std::error_code WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> content);
std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view content);

}  // namespace Zov::Platform
