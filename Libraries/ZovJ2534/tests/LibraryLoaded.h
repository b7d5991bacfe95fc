#pragma once
// Whether a library file is loaded in the test process: for tests that unload a library and
// look for what it leaves behind.

#include "Zov/Platform/SharedLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <string_view>

// The file that a library loaded by `name` beside the test program is.
inline std::filesystem::path LibraryBesideTheProgram(std::string_view name) {
    return Zov::Platform::ExecutableFolder() / Zov::Platform::SharedLibrary::FileNameFor(name);
}

inline bool IsLibraryLoaded(const std::filesystem::path& file) {
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}
