#pragma once
// Loading libraries by name, the stand-in for loading DLLs and binding their functions.
//
// Names: "ZovProt.dll", "ZovProt.DLL" and "ZovProt" all mean the file "libZovProt.so"; a name
// that already ends in ".so" is taken as the file name. A name with a path ('/' or '\\' as
// separator) keeps its path and maps its last part the same way: "/opt/x/ZovFoo.dll" is
// "/opt/x/libZovFoo.so".
//
// Search order, first hit wins: the folder of the loading library (given by the caller, or
// found from an address inside it), the folder of the executable, then each folder of the
// environment variable ZOV_LIBRARY_PATH (':'-separated), and for a bare name last the system's
// own search for libraries (the dynamic loader's library path and cache, exact name only).
// An absolute path is looked for in its own folder only; a relative one below each folder of
// the order but the system's. In each folder the exact file name is tried first, then a file
// whose name differs only in ASCII case (the original platform's file names ignore case);
// several such files: the first in byte order.
//
// Ordinals: a library exports the function of ordinal N also under the C symbol name
// "ZovOrdinal_<N>" (decimal, no leading zeros), which ZOV_EXPORT_ORDINAL defines as an alias
// of the function, so looking up an ordinal and looking up the name give the same address.
//
// Symbols are looked up in the library itself only, never in the libraries it depends on:
// an ordinal or name that only a dependency defines is missing, as it would be on the
// original platform. A library loaded by its full path (another maker's) is the exception: its
// symbols are looked up as the dynamic loader looks them up, in it and then in its dependencies
// (the way such a library may pass on functions of another).

#include <filesystem>
#include <string>
#include <string_view>

namespace Zov::Platform {

// In a source file of the exporting library, after the definition of the extern "C"
// `function`:  ZOV_EXPORT_ORDINAL(3, QuillogTrace)
// The alias takes over the attributes the compiler gave its target (GCC infers some, such as
// nothrow, for functions it knows are not replaced from outside).
#if defined(__GNUC__) && !defined(__clang__)
#define ZOV_ALIAS_OF(function) __attribute__((alias(#function), copy(function)))
#else
#define ZOV_ALIAS_OF(function) __attribute__((alias(#function)))
#endif
#define ZOV_EXPORT_ORDINAL(ordinal, function)                                                 \
    extern "C" __attribute__((visibility("default"))) decltype(function) ZovOrdinal_##ordinal \
        ZOV_ALIAS_OF(function)

enum class LibraryStatus {
    Success,
    InvalidName,     // no file name at its end (empty, ".", "..", a trailing separator) or a NUL
    NotFound,        // no folder of the search order holds the file
    LoadFailed,      // the file was found but the dynamic loader refused it
    SymbolNotFound,  // the name or ordinal is not exported by this library
    NotLoaded,       // the object holds no library
};

class SharedLibrary {
  public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads `name` by the search order above; `loaderFolder` empty skips the first folder.
    LibraryStatus Load(std::string_view name, const std::filesystem::path& loaderFolder = {});
    // Loads `name` searching first the folder of the library (or program) that contains
    // `addressInLoader`, for example the address of a function of the caller.
    LibraryStatus LoadBeside(std::string_view name, const void* addressInLoader);
    // Loads exactly the file at the absolute path `file`, without mapping its name or searching:
    // a library that another maker's settings name by its full path. Anything but a regular file
    // (a FIFO would block the load) is refused.
    LibraryStatus LoadFile(const std::filesystem::path& file);
    // Unloads (the dynamic loader keeps the library while other handles hold it).
    void Unload();
    // After a call that may have made objects of the library's own (another maker's library makes
    // them on first use, as its API is constructed): the exit hooks run before those go too.
    void KeepExitHooksFirst();

    bool IsLoaded() const { return handle_ != nullptr; }
    const std::filesystem::path& Path() const { return path_; }
    // Text of the last failure: the dynamic loader's message, or the folders searched.
    const std::string& LastError() const { return lastError_; }

    // The address of an exported symbol, or null (LastError says why).
    void* Symbol(std::string_view name);
    void* SymbolByOrdinal(unsigned ordinal);

    template <class Function>
    Function FunctionNamed(std::string_view name) {
        return reinterpret_cast<Function>(Symbol(name));
    }
    template <class Function>
    Function FunctionByOrdinal(unsigned ordinal) {
        return reinterpret_cast<Function>(SymbolByOrdinal(ordinal));
    }

    // The file that `name` stands for ("ZovProt.dll" -> "libZovProt.so", "x\\ZovProt.dll" ->
    // "x/libZovProt.so"); empty when the name is refused.
    static std::string FileNameFor(std::string_view name);
    // The symbol name of ordinal N ("ZovOrdinal_3").
    static std::string OrdinalSymbolName(unsigned ordinal);

  private:
    LibraryStatus Fail(LibraryStatus status, std::string text);
    // Loads the file (a bare file name: by the system's search).
    LibraryStatus Open(const std::filesystem::path& file);

    void* handle_ = nullptr;
    bool ownSymbolsOnly_ = true;  // false for a library loaded by its full path
    std::filesystem::path path_;
    std::string lastError_;
};

// The folder of the library or program that contains `address`; empty when unknown.
std::filesystem::path FolderOfAddress(const void* address);
// The folder of the running program (from /proc/self/exe).
std::filesystem::path ExecutableFolder();

}  // namespace Zov::Platform
