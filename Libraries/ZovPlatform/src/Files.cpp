/*
 * Wraps a POSIX descriptor in a movable owner and builds whole-file reads and replacing writes on
 * it. Open or Adopt supplies the descriptor, Close or the destructor gives it up, and -1 marks an
 * object that holds none, on which reads, writes and seeks return bad_file_descriptor. Failed
 * system calls come back as errno-based codes. The atomic write fills a temporary file beside the
 * target, syncs and closes it, and only then renames it over the target.
 */
#include "Zov/Platform/Files.h"

#include "Zov/Platform/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace Zov::Platform {
namespace {

// Call this straight after the failed system call, since any later call may change errno.
std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Only Write empties an existing file. Read and ReadWrite lack O_CREAT and so fail when the file
// is missing.
int OpenFlags(File::Mode mode) {
    switch (mode) {
        case File::Mode::Read:
            return O_RDONLY;
        case File::Mode::Write:
            return O_WRONLY | O_CREAT | O_TRUNC;
        case File::Mode::ReadWrite:
            return O_RDWR;
        case File::Mode::ReadWriteCreate:
            return O_RDWR | O_CREAT;
        case File::Mode::Append:
            return O_WRONLY | O_CREAT | O_APPEND;
    }
    return O_RDONLY;
}

// Descriptor read/write in chunks no larger than the kernel accepts in one call.
constexpr size_t kMaxChunk = size_t(1) << 30;

}  // namespace

File::~File() {
    (void)Close();
}

// The returned object owns the descriptor and will close it, so the caller must not.
File File::Adopt(int fd) {
    File file;
    file.fd_ = fd;
    return file;
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    // Without this check a self-move would close the very descriptor it is meant to keep.
    if (this != &other) {
        (void)Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// The previous file is closed first, so a failed Open leaves the object without a descriptor.
std::error_code File::Open(const std::filesystem::path& path, Mode mode) {
    (void)Close();
    const int fd = ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
    if (fd < 0) return LastError();
    struct stat st {};
    // The system lets a folder be opened for reading and fails only at the first read, so it is
    // turned down here already.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::make_error_code(std::errc::is_a_directory);
    }
    fd_ = fd;
    return {};
}

// Gives back a plain errno value, 0 for success. A path with a NUL inside is refused because
// c_str() would end there and name a different, shorter path. On EINVAL fd is left untouched.
int OpenUtf16Path(std::u16string_view path, int flags, int& fd) {
    std::string utf8;
    if (!TryUtf16ToUtf8(path, utf8) || utf8.empty() || utf8.find('\0') != std::string::npos) return EINVAL;
    fd = ::open(utf8.c_str(), flags | O_CLOEXEC, 0666);
    return fd < 0 ? errno : 0;
}

std::error_code File::Close() {
    if (fd_ < 0) return {};
    // The field is cleared before the call, so a second Close or the destructor cannot close a
    // number the system has since given to another file.
    const int fd = std::exchange(fd_, -1);
    // After close fails the descriptor is gone anyway (Linux); never retry it.
    if (::close(fd) != 0 && errno != EINTR) return LastError();
    return {};
}

// Keeps reading until the buffer is full or the file ends, so success with got below the buffer's
// size means end of file; ReadWholeFile relies on that. After an error got still counts the bytes
// that arrived before it.
std::error_code File::Read(std::span<uint8_t> buffer, size_t& got) {
    got = 0;
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    while (got < buffer.size()) {
        const size_t want = std::min(buffer.size() - got, kMaxChunk);
        const ssize_t n = ::read(fd_, buffer.data() + got, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (n == 0) break;
        got += size_t(n);
    }
    return {};
}

// Short writes are continued until everything is out. The count in written is set on failure too,
// so a caller can tell how far it got.
std::error_code File::Write(std::span<const uint8_t> bytes, size_t* written) {
    size_t done = 0;
    std::error_code ec;
    if (fd_ < 0) ec = std::make_error_code(std::errc::bad_file_descriptor);
    while (!ec && done < bytes.size()) {
        const size_t want = std::min(bytes.size() - done, kMaxChunk);
        const ssize_t n = ::write(fd_, bytes.data() + done, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = LastError();
        } else if (n == 0) {
            // No progress and no errno would otherwise loop forever.
            ec = std::make_error_code(std::errc::no_space_on_device);
        } else {
            done += size_t(n);
        }
    }
    if (written) *written = done;
    return ec;
}

std::error_code File::Write(std::string_view bytes, size_t* written) {
    return Write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), written);
}

// position may be null and is set only on success.
std::error_code File::Seek(int64_t offset, Origin origin, uint64_t* position) {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    const int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
    const off_t result = ::lseek(fd_, off_t(offset), whence);
    if (result < 0) return LastError();
    if (position) *position = uint64_t(result);
    return {};
}

std::error_code File::Position(uint64_t& position) const {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    const off_t result = ::lseek(fd_, 0, SEEK_CUR);
    if (result < 0) return LastError();
    position = uint64_t(result);
    return {};
}

std::error_code File::Size(uint64_t& size) const {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return LastError();
    size = uint64_t(st.st_size);
    return {};
}

std::error_code File::Truncate(uint64_t size) {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    // off_t is signed, so a larger value would turn negative in the cast below.
    if (size > uint64_t(std::numeric_limits<off_t>::max()))
        return std::make_error_code(std::errc::file_too_large);
    while (::ftruncate(fd_, off_t(size)) != 0) {
        if (errno != EINTR) return LastError();
    }
    return {};
}

std::error_code File::Sync() {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    if (::fsync(fd_) != 0) return LastError();
    return {};
}

// Reads until a short chunk instead of asking for the size first, which also works where the
// reported size is 0, as in /proc. A file of 150000 bytes arrives as 65536, 65536 and 18928; one
// of exactly 65536 needs a second read that gets 0. If a read fails, content keeps the chunks
// before it.
std::error_code ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& content) {
    content.clear();
    File file;
    if (auto ec = file.Open(path, File::Mode::Read)) return ec;
    uint8_t chunk[64 * 1024];
    for (;;) {
        size_t got = 0;
        if (auto ec = file.Read(chunk, got)) return ec;
        content.insert(content.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    return {};
}

std::error_code ReadWholeFile(const std::filesystem::path& path, std::string& content) {
    std::vector<uint8_t> bytes;
    auto ec = ReadWholeFile(path, bytes);
    content.assign(bytes.begin(), bytes.end());
    return ec;
}

std::error_code WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> content) {
    // The temporary must share the target's folder, because rename cannot move a file to another
    // file system.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // A leading dot keeps the temporary out of wildcard searches for ordinary names.
    // O_EXCL on a fresh name: the kernel applies the umask, so the file gets a new file's mode.
    static std::atomic<uint64_t> counter{0};
    std::string temp;
    int fd = -1;
    // Only a name already taken leads to another try; any other failure returns at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        std::string name = ".";
        name += path.filename().string();
        name += ".tmp.";
        name += std::to_string(::getpid());
        name += '.';
        name += std::to_string(counter.fetch_add(1));
        name += '.';
        name += std::to_string(std::random_device{}());
        temp = (folder / name).string();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return LastError();
    }
    if (fd < 0) return std::make_error_code(std::errc::file_exists);
    File file = File::Adopt(fd);
    std::error_code ec = file.Write(content);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (!ec) ec = file.Sync();
    // Close runs in any case, but its error counts only if nothing failed earlier.
    if (auto closeError = file.Close(); !ec) ec = closeError;
    if (!ec && ::rename(temp.c_str(), path.c_str()) != 0) ec = LastError();
    // On any failure the temporary goes and the target keeps its old content.
    if (ec) ::unlink(temp.c_str());
    return ec;
}

std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view content) {
    return WriteFileAtomically(path,
                               std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
}

}  // namespace Zov::Platform
