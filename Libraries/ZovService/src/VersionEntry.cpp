/*
 * Parses, orders and stores three-number versions, and finds in the registry the installed runtime
 * that serves a request. The lookup parses each subkey name of a customer into a record, sorts the
 * records, takes the first that is not older than the request and formats it back into text to
 * open its key. Storing and loading share one function, and the archive decides the direction.
 */
#include <Zov/KVT/VersionEntry.h>

#include <Zov/Platform/Archive.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>

#include <cstdint>
#include <cstdio>
#include <utility>

namespace Zov::KVT {
namespace {

constexpr char kCustomerKey[] = "SOFTWARE\\JavaSoft\\Prefs\\Brennack\\KVT\\";

}  // namespace

// Four parts are tried first, into locals, so a shorter text leaves the fields alone until the
// second scan. That scan sets only the parts it finds: "2.5" keeps the old build and "garbage"
// changes nothing, so parse into a fresh entry when missing parts must read as zero.
void CVersionEntry::Parse(const std::u16string& text) {
    const std::string utf8 = Zov::Platform::Utf16ToUtf8(text);
    int a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(utf8.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) == 4) {
        major = a;
        minor = b;
        // Four parts: the last two form the build (1.2.3.4 is build 304).
        build = int(static_cast<long long>(c) * 100 + d);
        return;
    }
    std::sscanf(utf8.c_str(), "%d.%d.%d", &major, &minor, &build);
}

// The widths are minimums, so a build of 12345 is printed whole. Three ints of up to eleven
// characters, two dots and the terminator need 36 of the 48 bytes.
std::u16string CVersionEntry::Format() const {
    char text[48];
    std::snprintf(text, sizeof text, "%d.%02d.%04d", major, minor, build);
    return Zov::Platform::Utf8ToUtf16(text);
}

int CVersionEntry::Compare(const CVersionEntry& other) const {
    const auto order = [](int x, int y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (int r = order(major, other.major)) return r;
    if (int r = order(minor, other.minor)) return r;
    return order(build, other.build);
}

// Swaps neighbours until a pass makes no swap; equal versions are not swapped and keep their
// order.
void SortVersionEntries(std::vector<CVersionEntry>& entries) {
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 1; i < entries.size(); ++i) {
            if (entries[i - 1].Compare(entries[i]) > 0) {
                std::swap(entries[i - 1], entries[i]);
                swapped = true;
            }
        }
    }
}

void SerializeVersionEntries(Zov::Platform::Archive& archive, std::vector<CVersionEntry>& entries) {
    if (archive.IsStoring()) {
        archive.WriteCount(entries.size());
        for (const CVersionEntry& entry : entries) {
            // The record as it lies in memory: its first four bytes are (the start of) its table
            // pointer.
            const auto* memory = reinterpret_cast<const uint8_t*>(&entry);
            archive.WriteU32(Zov::Platform::LoadLE32(memory));
            archive.WriteI32(entry.major);
            archive.WriteI32(entry.minor);
            archive.WriteI32(entry.build);
        }
        return;
    }
    const size_t count = archive.ReadCount(kVersionEntryBytes);
    // Filled apart from the caller's vector, so an exception during a read leaves the entries as
    // they were.
    std::vector<CVersionEntry> loaded(count);
    for (CVersionEntry& entry : loaded) {
        archive.ReadU32();  // the writer's table pointer: the record keeps its own
        entry.major = archive.ReadI32();
        entry.minor = archive.ReadI32();
        entry.build = archive.ReadI32();
    }
    entries = std::move(loaded);
}

// Answers 0 only when a launcher path was found, else 1. Each output may be null, and version,
// port, idle time and customer can already be written when the answer is 1.
int fn_GetInstalledDataCollection(int customer, const std::u16string& requestedVersion, int* customerOut, int* port,
                                  std::u16string* version, int* idleTime, std::u16string* launcherPath) {
    using Zov::Platform::RegistryKey;
    using Zov::Platform::RegistryStatus;
    const std::string customerPath = kCustomerKey + std::to_string(customer);
    RegistryKey customerKey;
    if (customerKey.Open(std::string_view(customerPath)) != RegistryStatus::Success) return 1;
    std::vector<std::u16string> names;
    if (customerKey.EnumSubkeys(names) != RegistryStatus::Success) return 1;

    std::vector<CVersionEntry> installed;
    for (const auto& name : names) {
        CVersionEntry entry;
        entry.Parse(name);
        installed.push_back(entry);
    }
    SortVersionEntries(installed);

    CVersionEntry wanted;
    if (!requestedVersion.empty())
        wanted.Parse(requestedVersion);
    else if (!installed.empty())
        wanted = installed.back();

    std::u16string path;
    for (const auto& entry : installed) {
        if (entry.Compare(wanted) < 0) continue;
        // The key is opened by the formatted text, not by the name it was listed under: a subkey
        // "1.2.3" is looked for as "1.02.0003".
        const std::u16string text = entry.Format();
        if (version) *version = text;
        RegistryKey key;
        if (key.Open(Zov::Platform::Utf8ToUtf16(customerPath) + u"\\" + text) == RegistryStatus::Success) {
            uint32_t value = 0;
            if (port && key.QueryDword(std::string_view("Port"), value) == RegistryStatus::Success) *port = int(value);
            if (idleTime && key.QueryDword(std::string_view("MaxIdleTime"), value) == RegistryStatus::Success)
                *idleTime = int(value);
            std::u16string launcher;
            if (key.QueryString(u"KVT_DC", launcher) == RegistryStatus::Success) path = launcher;
            if (customerOut) *customerOut = customer;
        }
        break;  // only the first version that is new enough is looked at
    }
    if (path.empty()) return 1;
    if (launcherPath) *launcherPath = path;
    return 0;
}

}  // namespace Zov::KVT
