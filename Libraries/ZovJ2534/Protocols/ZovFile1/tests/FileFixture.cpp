/*
 * Builds the byte requests the file tests send and carries them to the loaded library on one
 * channel. Call runs a request in this process and returns both its result and its response, while
 * CallInChild runs it in a forked copy and brings back the response alone through a pipe. The
 * request builders only lay out bytes, so tests can shorten or overfill what they return to get
 * malformed requests.
 */
#include "FileFixture.h"

#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>
#include <Zov/Platform/TraceSwitch.h>

#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace FileTest {

Bytes Request(uint32_t service, std::initializer_list<uint32_t> fields) {
    Zov::Platform::ByteWriter w;
    w.U32(service);
    for (uint32_t f : fields) w.U32(f);
    return w.Take();
}

Bytes RequestWithText(uint32_t service, std::initializer_list<uint32_t> fields, const std::u16string& text) {
    Zov::Platform::ByteWriter w;
    w.U32(service);
    for (uint32_t f : fields) w.U32(f);
    w.Utf16LE(text);
    w.U16(0);
    return w.Take();
}

std::u16string WindowsPath(std::u16string path) {
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return path;
}

// Reads whole little-endian words only: a tail of one to three bytes is dropped, so 10 bytes give
// two words.
std::vector<uint32_t> Words(const Bytes& b) {
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= b.size(); i += 4) words.push_back(Zov::Platform::LoadLE32(b.data() + i));
    return words;
}

bool FileFixture::SetLibraryTraceSwitch(uint32_t value) {
    ::setenv("ZOV_REGISTRY", (folder_ / "registry").c_str(), 1);
    Zov::Platform::RegistryKey key;
    return key.Create(Zov::Platform::Widen(Zov::Platform::kTraceKeyProtocolLibraries)) ==
               Zov::Platform::RegistryStatus::Success &&
           key.SetDword(u"TraceEnabled", value) == Zov::Platform::RegistryStatus::Success;
}

uint32_t FileFixture::Setup(const std::u16string& program, const std::u16string& arguments,
                            const std::u16string& folder, uint32_t consoleType) {
    KVTFileRecord record;
    record.type = 1;
    record.name = program;
    record.parameter = arguments;
    record.executionFolder = folder;
    record.consoleType = consoleType;
    std::vector<uint8_t> bytes = record.fn_ToBytes();
    return lib_.config(kChannel, 0x10005, kProtConfigProtocolSetup, bytes.data(), nullptr, nullptr);
}

bool FileFixture::RunsAsSuperuser() { return ::geteuid() == 0; }

Bytes FileFixture::CallAsOrdinaryUser(const Bytes& request) {
    if (!RunsAsSuperuser()) return Call(request).response;
    namespace fs = std::filesystem;
    // Search permission alone lets the other user reach a file by its path; the file's own
    // permissions still decide the access.
    fs::permissions(folder_, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    return CallInChild(request, true);
}

Bytes FileFixture::CallInChildProcess(const Bytes& request) { return CallInChild(request, false); }

// The child works on a copy of the library's state, so handles it opens or closes do not change
// here. The answer is empty when the pipe, the fork or the change of user fails.
Bytes FileFixture::CallInChild(const Bytes& request, bool asNobody) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        Bytes area(kProtResponseCapacity, 0);
        uint32_t length = 0;
        // The user id goes last, since without superuser rights the groups could no longer be
        // changed. A failed step leaves length at 0 and sends nothing.
        if (!asNobody || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)) {
            Bytes copy = request;
            length = uint32_t(area.size());
            lib_.request(kChannel, copy.data(), uint32_t(copy.size()), area.data(), &length, nullptr, nullptr, 1000);
        }
        // A pipe may take only part of a large answer at once.
        for (size_t done = 0; done < length;) {
            const ssize_t n = ::write(out[1], area.data() + done, length - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    Bytes answer;
    uint8_t buffer[4096];
    // Drained before the wait: a child blocked on a full pipe would never end.
    for (ssize_t n; child > 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.insert(answer.end(), buffer, buffer + n);
    ::close(out[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return answer;
}

Answer FileFixture::Call(const Bytes& request, uint32_t capacity) {
    Bytes copy = request;
    // The filler shows up in the response if the library counts bytes it did not write.
    Bytes area(std::max<uint32_t>(capacity, 1), 0xEE);
    uint32_t length = capacity;
    Answer a;
    a.result = lib_.request(kChannel, copy.data(), uint32_t(copy.size()), area.data(), &length, nullptr, nullptr, 1000);
    EXPECT_LE(length, capacity);
    // The check above does not stop the test, so the length is still clamped to the area.
    a.response.assign(area.begin(), area.begin() + std::min(length, capacity));
    return a;
}

}  // namespace FileTest

namespace FileTest {

Bytes FileRequests::Formatted(uint32_t id, uint32_t handle, const std::u16string& format, const Bytes& values) {
    Bytes b(264, 0);
    Zov::Platform::StoreLE32(b.data(), id);
    Zov::Platform::StoreLE32(b.data() + 4, handle);
    // The field holds 128 units: unit 127 fills bytes 262 and 263, leaving no zero, and further
    // units are cut.
    for (size_t i = 0; i < format.size() && 8 + 2 * i + 1 < 264; ++i)
        Zov::Platform::StoreLE16(b.data() + 8 + 2 * i, uint16_t(format[i]));
    b.insert(b.end(), values.begin(), values.end());
    return b;
}

Bytes FileRequests::Open(uint32_t mode, const std::u16string& path) { return RequestWithText(1, {mode}, path); }

Bytes FileRequests::Read(uint32_t handle, const std::u16string& format) { return RequestWithText(3, {handle}, format); }

}  // namespace FileTest
