// Settings files come from users and clients: any bytes must read without harm, a value written
// into them must read back, and the write must keep the file's encoding: its byte-order mark, and
// the values of other keys as long as the text stays in one encoding.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Zov/Platform/Files.h"
#include "Zov/Platform/ProfileFile.h"
#include "Zov/Platform/Text.h"
#include "Zov/TestSupport/TempFolder.h"

namespace {

const std::filesystem::path& ScratchFile() {
    static const std::filesystem::path file = Zov::TestSupport::ProcessScratchFolder() / "settings.ini";
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Zov::Platform;
    const auto& file = ScratchFile();
    if (WriteFileAtomically(file, std::span(data, size))) abort();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string protocol = ReadProfileString(file, u"Netnumber1", u"Protocol", u"none");
    (void)ReadProfileInt(file, u"Netnumber1", u"Channel", -1);
    if (WriteProfileString(file, u"Netnumber1", u"Channel", u"42")) abort();
    if (ReadProfileInt(file, u"NETNUMBER1", u"channel", -1) != 42) abort();

    std::vector<uint8_t> written;
    if (ReadWholeFile(file, written)) abort();
    const std::string_view after(reinterpret_cast<const char*>(written.data()), written.size());
    const bool wide = bytes.starts_with("\xFF\xFE");
    const bool marked = bytes.starts_with("\xEF\xBB\xBF");
    if (after.starts_with("\xFF\xFE") != wide) abort();
    if (!wide && after.starts_with("\xEF\xBB\xBF") != marked) abort();
    // Text that is UTF-16 or UTF-8 stays so; a Latin-1 file can turn into valid UTF-8 when the
    // replaced line held its only stray byte, and then reads differently.
    std::u16string ignored;
    if ((wide || TryUtf8ToUtf16(bytes.substr(marked ? 3 : 0), ignored)) &&
        ReadProfileString(file, u"Netnumber1", u"Protocol", u"none") != protocol)
        abort();
    if (WriteProfileString(file, u"Netnumber1", u"Channel", std::nullopt)) abort();
    if (WriteProfileString(file, u"Netnumber1", std::nullopt, std::nullopt)) abort();
    return 0;
}
