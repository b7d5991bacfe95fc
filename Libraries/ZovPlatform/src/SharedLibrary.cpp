#include "Zov/Platform/SharedLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "Zov/Platform/Paths.h"
#include "Zov/Platform/ProcessExit.h"
#include "Zov/Platform/Text.h"

namespace Zov::Platform {
namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The file `fileName` in `folder`, exactly or differing only in ASCII case.
fs::path FindInFolder(const fs::path& folder, const std::string& fileName) {
    const fs::path exact = folder / fileName;
    if (IsRegularFile(exact)) return exact;
    std::vector<std::string> matches;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        if (EqualsNoCase(std::string_view(candidate), std::string_view(fileName)) &&
            IsRegularFile(it->path()))
            matches.push_back(candidate);
    }
    if (matches.empty()) return {};
    std::sort(matches.begin(), matches.end());
    return folder / matches.front();
}

// The loader's link maps are read here outside the loader's own lock, which thread checkers do not
// see: a lock of ours around loading and those reads makes their order visible. Recursive, as a
// library's constructors, run by dlopen, may look up their own folder.
std::recursive_mutex g_linkMapLock;

std::string DlError() {
    const char* text = ::dlerror();
    return text ? std::string(text) : std::string("unknown dynamic loader failure");
}

}  // namespace

SharedLibrary::~SharedLibrary() {
    Unload();
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      ownSymbolsOnly_(other.ownSymbolsOnly_),
      path_(std::move(other.path_)),
      lastError_(std::move(other.lastError_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
        ownSymbolsOnly_ = other.ownSymbolsOnly_;
        path_ = std::move(other.path_);
        lastError_ = std::move(other.lastError_);
    }
    return *this;
}

std::string SharedLibrary::FileNameFor(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return {};
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!IsPlainFileName(std::string_view(base))) return {};
    if (base.size() > 4 &&
        EqualsNoCase(std::string_view(base).substr(base.size() - 4), std::string_view(".dll")))
        base.resize(base.size() - 4);
    if (base.size() > 3 && base.ends_with(".so")) return folder + base;
    return folder + "lib" + base + ".so";
}

std::string SharedLibrary::OrdinalSymbolName(unsigned ordinal) {
    return "ZovOrdinal_" + std::to_string(ordinal);
}

LibraryStatus SharedLibrary::Fail(LibraryStatus status, std::string text) {
    lastError_ = std::move(text);
    return status;
}

LibraryStatus SharedLibrary::Load(std::string_view name, const fs::path& loaderFolder) {
    Unload();
    lastError_.clear();
    const fs::path file = FileNameFor(name);
    if (file.empty())
        return Fail(LibraryStatus::InvalidName, "refused library name \"" + std::string(name) + "\"");
    const std::string fileName = file.filename().string();

    std::vector<fs::path> folders;
    if (file.is_absolute()) {
        folders.push_back(file.parent_path());
    } else {
        if (!loaderFolder.empty()) folders.push_back(loaderFolder);
        if (fs::path exe = ExecutableFolder(); !exe.empty()) folders.push_back(exe);
        if (const char* extra = std::getenv("ZOV_LIBRARY_PATH")) {
            std::string_view rest(extra);
            while (!rest.empty()) {
                const size_t colon = rest.find(':');
                const std::string_view folder = rest.substr(0, colon);
                if (!folder.empty()) folders.emplace_back(std::string(folder));
                rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            }
        }
        // A relative path goes below each of these folders.
        for (auto& folder : folders) folder /= file.parent_path();
    }

    std::string searched;
    for (const auto& folder : folders) {
        const fs::path found = FindInFolder(folder, fileName);
        if (found.empty()) {
            searched += (searched.empty() ? "" : ", ") + folder.lexically_normal().string();
            continue;
        }
        return Open(found);
    }
    // A bare name not found in the program's own folders goes through the system's own search
    // for libraries (the loader's library path and cache).
    if (!file.has_parent_path()) {
        if (Open(fileName) == LibraryStatus::Success) return LibraryStatus::Success;
        if (lastError_.find("No such file") == std::string::npos) return LibraryStatus::LoadFailed;
        searched += std::string(searched.empty() ? "" : ", ") + "the system's library path";
    }
    return Fail(LibraryStatus::NotFound,
                fileName + ": not found in " + (searched.empty() ? "no folder" : searched));
}

LibraryStatus SharedLibrary::LoadFile(const fs::path& file) {
    Unload();
    lastError_.clear();
    if (!file.is_absolute() || !file.has_filename() || file.native().find('\0') != std::string::npos)
        return Fail(LibraryStatus::InvalidName, "refused library file \"" + file.string() + "\": no absolute path of a file");
    if (!IsRegularFile(file))
        return Fail(LibraryStatus::LoadFailed, file.string() + ": no such regular file");
    const LibraryStatus status = Open(file);
    if (status == LibraryStatus::Success) ownSymbolsOnly_ = false;
    return status;
}

LibraryStatus SharedLibrary::Open(const fs::path& file) {
    std::unique_lock loading(g_linkMapLock);
    const unsigned long long objectsBefore = LoadedObjectCount();
    ::dlerror();
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return Fail(LibraryStatus::LoadFailed, DlError());
    // The file the loader took: the one found, or the one its own search found.
    link_map* map = nullptr;
    path_ = ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name ? fs::path(map->l_name)
                                                                                              : file;
    handle_ = handle;
    // The library's static objects are made now: the exit hooks run before they go.
    Platform::KeepExitHooksFirst(handle, objectsBefore);
    return LibraryStatus::Success;
}

void SharedLibrary::KeepExitHooksFirst() {
    if (handle_) KeepExitHooksFirstAfterCall(handle_);
}

LibraryStatus SharedLibrary::LoadBeside(std::string_view name, const void* addressInLoader) {
    return Load(name, FolderOfAddress(addressInLoader));
}

void SharedLibrary::Unload() {
    // While the process's static objects go, threads may still run in the library, and what it
    // leaves to the process's end must stay reachable: it stays loaded (ProcessExit.h).
    if (handle_ && !StaticObjectsGoing()) {
        std::lock_guard unloading(g_linkMapLock);
        ::dlclose(handle_);
        // Gone from the process (no other handle held it): its exit registration goes too.
        if (void* still = ::dlopen(path_.c_str(), RTLD_LAZY | RTLD_NOLOAD))
            ::dlclose(still);
        else
            LetGoOfExitArming(handle_);
    }
    handle_ = nullptr;
    ownSymbolsOnly_ = true;
    path_.clear();
}

void* SharedLibrary::Symbol(std::string_view name) {
    if (!handle_) {
        Fail(LibraryStatus::NotLoaded, "no library loaded");
        return nullptr;
    }
    const std::string symbol(name);
    ::dlerror();
    void* address = ::dlsym(handle_, symbol.c_str());
    if (!address) {
        Fail(LibraryStatus::SymbolNotFound, DlError());
        return nullptr;
    }
    if (!ownSymbolsOnly_) return address;
    // dlsym also searches the library's dependencies; only the library's own exports count.
    link_map* own = nullptr;
    Dl_info info{};
    std::lock_guard reading(g_linkMapLock);
    if (::dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0 || !own || ::dladdr(address, &info) == 0 ||
        !info.dli_fname || !own->l_name || std::strcmp(info.dli_fname, own->l_name) != 0) {
        Fail(LibraryStatus::SymbolNotFound,
             path_.string() + ": undefined symbol: " + symbol + " (defined only by a library it depends on)");
        return nullptr;
    }
    return address;
}

void* SharedLibrary::SymbolByOrdinal(unsigned ordinal) {
    return Symbol(OrdinalSymbolName(ordinal));
}

fs::path FolderOfAddress(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    std::lock_guard reading(g_linkMapLock);
    if (!address || ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map)
        return {};
    // The main program has an empty name in the loader's list.
    if (!map->l_name || !*map->l_name) return ExecutableFolder();
    std::error_code ec;
    const fs::path file = fs::canonical(map->l_name, ec);
    return ec ? fs::path() : file.parent_path();
}

fs::path ExecutableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

}  // namespace Zov::Platform
