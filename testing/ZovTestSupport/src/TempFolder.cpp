#include "Zov/TestSupport/TempFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace Zov::TestSupport {
namespace fs = std::filesystem;

namespace {

fs::path TempFolderBase(TempFolder::Place place) {
    std::error_code ec;
    if (place == TempFolder::Place::MemoryIfAvailable) {
        const fs::path memory = "/dev/shm";
        if (fs::is_directory(memory, ec) && ::access(memory.c_str(), W_OK | X_OK) == 0) return memory;
    }
    // temp_directory_path() reads TMPDIR and falls back to /tmp.
    fs::path base = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : base;
}

// Gives the owner full access to `folder` and every folder below it, so that removal reaches
// what a test made read-only or unsearchable.
void GrantOwnerAccess(const fs::path& folder) {
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (it->symlink_status(statusError).type() == fs::file_type::directory) GrantOwnerAccess(it->path());
    }
}

void RemoveTree(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ec) return;
    GrantOwnerAccess(folder);
    fs::remove_all(folder, ec);
}

}  // namespace

TempFolder::TempFolder(std::string_view prefix, Place place) {
    std::string pattern = (TempFolderBase(place) / std::string(prefix)).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder " + pattern + ": " + std::generic_category().message(errno));
    m_path = pattern;
}

TempFolder::~TempFolder() { RemoveTree(m_path); }

fs::path TempFolder::Write(const fs::path& relative, std::string_view content) const {
    const fs::path file = m_path / relative;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write test file " + file.string());
    return file;
}

std::string TempFolder::Read(const fs::path& relative) const { return ReadFile(m_path / relative); }

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// An exception out of this noexcept function ends the process, as a fuzz target without its
// folder must end; the folder goes with the static's destructor at a normal exit.
const TempFolder& ProcessScratch() noexcept {
    static const TempFolder scratch("zov-fuzz", TempFolder::Place::MemoryIfAvailable);
    return scratch;
}

}  // namespace

const fs::path& ProcessScratchFolder() { return ProcessScratch().Path(); }

}  // namespace Zov::TestSupport
