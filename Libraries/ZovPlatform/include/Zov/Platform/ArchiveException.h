#pragma once
// The two failures that the framework archive and the serial classes report to their callers:
// the archive exception (with the framework's cause numbers, since users switch on them) and
// the invalid-argument exception (a record that lacks a value it needs, a negative index).

#include <stdexcept>
#include <string>

namespace Zov::Platform {

// Causes numbered as the framework numbers them.
enum class ArchiveCause : int {
    None = 0,
    Generic = 1,
    ReadOnly = 2,   // writing into an archive that loads
    EndOfFile = 3,  // reading past the end, or a count or length larger than the bytes left
    WriteOnly = 4,  // reading from an archive that stores
    BadIndex = 5,   // an object or class index that names nothing usable
    BadClass = 6,   // unknown class name, or an object of a class other than the one asked for
    BadSchema = 7,  // a stored schema that a class not marked versionable does not have
};

const char* ArchiveCauseName(ArchiveCause cause);

class ArchiveException : public std::runtime_error {
public:
    ArchiveException(ArchiveCause cause, const std::string& detail, const std::string& archiveName = {});

    ArchiveCause Cause() const noexcept { return cause_; }
    // Name of the archive's file, when it was read from or written to one.
    const std::string& ArchiveName() const noexcept { return archiveName_; }

private:
    ArchiveCause cause_;
    std::string archiveName_;
};

// The framework's invalid-argument exception.
class InvalidArgumentException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

}  // namespace Zov::Platform
