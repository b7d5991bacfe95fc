// Settings files come from users and clients: any bytes must read without harm, and a value
// written into them must read back.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Zov/Platform/Files.h"
#include "Zov/Platform/ProfileFile.h"

namespace {

const std::filesystem::path& ScratchFile() {
    static const std::filesystem::path file = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zov-fuzz-profile-XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        static const std::string folder = pattern;
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return std::filesystem::path(pattern) / "settings.ini";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Zov::Platform;
    const auto& file = ScratchFile();
    if (WriteFileAtomically(file, std::span(data, size))) abort();
    (void)ReadProfileString(file, u"Netnumber1", u"Protocol", u"none");
    (void)ReadProfileInt(file, u"Netnumber1", u"Channel", -1);
    if (WriteProfileString(file, u"Netnumber1", u"Channel", u"42")) abort();
    if (ReadProfileInt(file, u"NETNUMBER1", u"channel", -1) != 42) abort();
    if (WriteProfileString(file, u"Netnumber1", u"Channel", std::nullopt)) abort();
    if (WriteProfileString(file, u"Netnumber1", std::nullopt, std::nullopt)) abort();
    return 0;
}
