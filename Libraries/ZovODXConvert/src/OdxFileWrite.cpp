/*
 * Replaces a file by writing a temporary beside it, syncing it and renaming it over the target, so
 * that a failure before the rename leaves the old content untouched. Links are resolved first,
 * because a rename would replace the link and not the file behind it. Where the folder refuses a
 * temporary, an existing file is overwritten directly, and a failure there can leave it
 * incomplete. File errors come back as error codes.
 */
#include "OdxFileWrite.h"

#include <Zov/Platform/Files.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ZovODXConvert {

namespace {

// To be called right after the failing call, before another one can change errno.
std::error_code LastOdxFileError() { return std::error_code(errno, std::generic_category()); }

// The file a path names, through its links; the path itself when it names nothing yet.
std::filesystem::path ReplacedFileNamedBy(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) return path;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : target;
}

// Closes the file even after a failed write and returns the first error. A failing close counts
// too, since a write error may show up only there.
std::error_code WriteReplacementAndClose(Zov::Platform::File& file, std::span<const uint8_t> content) {
    std::error_code ec = file.Write(content);
    if (!ec) ec = file.Sync();
    if (const std::error_code closed = file.Close(); !ec) ec = closed;
    return ec;
}

}  // namespace

std::error_code ReplaceFileContent(const std::filesystem::path& path, std::span<const uint8_t> content) {
    const std::filesystem::path target = ReplacedFileNamedBy(path);
    // Stays empty when there is no file yet, which later skips the fchmod and rules out writing in
    // place.
    std::optional<mode_t> mode;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
        // Keeps the permission, set-id and sticky bits and drops the file type.
        mode = st.st_mode & 07777;
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        // A leading dot keeps the temporary out of wildcard searches for ordinary names.
        temp = (folder / ("." + target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                          std::to_string(std::random_device{}())))
                   .string();
        // O_EXCL refuses a name already in use, so no existing file is opened; EEXIST leads to
        // another random name, up to 100 tries.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno == EEXIST) continue;
        if (mode && (errno == EACCES || errno == EPERM)) {
            // No temporary in this folder: the existing file is written where it is.
            Zov::Platform::File file;
            if (std::error_code ec = file.Open(target, Zov::Platform::File::Mode::Write)) return ec;
            return WriteReplacementAndClose(file, content);
        }
        return LastOdxFileError();
    }
    if (fd < 0) return std::make_error_code(std::errc::file_exists);
    Zov::Platform::File file = Zov::Platform::File::Adopt(fd);
    std::error_code ec;
    // The umask reduces the mode given to open, so the old bits are set explicitly, and before the
    // rename, so that the file does not appear under its final name with other permissions.
    if (mode && ::fchmod(fd, *mode) != 0) ec = LastOdxFileError();
    if (!ec) ec = WriteReplacementAndClose(file, content);
    if (!ec && ::rename(temp.c_str(), target.c_str()) != 0) ec = LastOdxFileError();
    // The error is already stored, so unlink may change errno.
    if (ec) ::unlink(temp.c_str());
    return ec;
}

}  // namespace ZovODXConvert
