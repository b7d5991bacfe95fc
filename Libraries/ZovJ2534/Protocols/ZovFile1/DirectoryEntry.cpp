#include "DirectoryEntry.h"

#include "Zov/Platform/Paths.h"
#include "Zov/Platform/ProcessExit.h"
#include "Zov/Platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <locale.h>
#include <mutex>
#include <wchar.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zov::File1 {
namespace {

constexpr size_t kExtensionUnits = 4;
constexpr size_t kDateUnits = 25;
constexpr size_t kLocationUnits = 260;

void EntryText(Zov::Platform::ByteWriter& out, std::u16string_view text, size_t units) {
    const std::u16string_view shown = text.substr(0, units);
    out.Utf16LE(shown);
    for (size_t i = shown.size(); i < units; ++i) out.U16(0);
}

// The settings that choose the default locale's dates.
std::string LocaleSettings() {
    std::string key;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG", "LOCPATH"}) {
        const char* value = std::getenv(name);
        key += value ? value : "";
        key += '\n';
    }
    return key;
}

// The locale of the listings' month names and the settings it was made for. Made on the first
// listing, yet a channel's worker may list until the exit hooks have stopped the in-process
// runtime: its end is registered as the library loads, so the hooks run before it (and it stays
// once the process's static objects go).
struct ListingLocale {
    std::mutex lock;
    std::string settings;
    locale_t locale = locale_t(0);

    ~ListingLocale() {
        if (locale) ::freelocale(locale);
    }
};
Zov::Platform::ProcessObject<ListingLocale> gListingLocale;

// The month's short name as the system's default locale (the environment's LC_TIME) gives it; a
// default locale that is not installed gives the C locale's names. The locale is made again only
// when its settings change: making one is slow, and with LOCPATH the C library keeps some memory
// of every one it makes.
std::u16string MonthName(const std::tm& local) {
    ListingLocale& made = *gListingLocale;
    std::lock_guard guard(made.lock);
    if (std::string now = LocaleSettings(); !made.locale || now != made.settings) {
        if (made.locale) ::freelocale(made.locale);
        made.locale = ::newlocale(LC_TIME_MASK, "", locale_t(0));
        if (!made.locale) made.locale = ::newlocale(LC_TIME_MASK, "C", locale_t(0));
        made.settings = std::move(now);
    }
    if (!made.locale) return {};
    wchar_t name[64];
    return Zov::Platform::WideToUtf16(
        std::wstring_view(name, ::wcsftime_l(name, std::size(name), L"%b", &local, made.locale)));
}

}  // namespace

std::u16string ListingDate(int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return {};
    char day[8], year[16];
    std::snprintf(day, sizeof day, "%02d ", local.tm_mday);
    std::snprintf(year, sizeof year, " %04d", local.tm_year + 1900);
    return Zov::Platform::Widen(day) + MonthName(local) + Zov::Platform::Widen(year);
}

DirectoryEntry DescribeEntry(const std::filesystem::path& path, std::u16string name, std::u16string location) {
    DirectoryEntry e;
    e.extension = Zov::Platform::ExtensionPart(name);
    e.hidden = !name.empty() && name.front() == u'.';
    e.name = std::move(name);
    e.location = std::move(location);
    struct statx st{};
    // Links are described by what they point to; a dangling link by the link itself.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 &&
        ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return e;
    e.folder = S_ISDIR(st.stx_mode);
    e.readOnly = (st.stx_mode & 0222) == 0;
    e.size = S_ISREG(st.stx_mode) ? st.stx_size : 0;
    // The times of an entry that this user may not open for reading stay unknown.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return e;
    e.written = ListingDate(st.stx_mtime.tv_sec);
    e.accessed = ListingDate(st.stx_atime.tv_sec);
    // File systems without a birth time: the last write is the earliest time known.
    e.created = (st.stx_mask & STATX_BTIME) ? ListingDate(st.stx_btime.tv_sec) : e.written;
    return e;
}

size_t EntryRecordSize(size_t nameUnits) { return 2 * nameUnits + 685; }

void WriteEntryRecord(Zov::Platform::ByteWriter& out, const DirectoryEntry& e, size_t nameUnits) {
    EntryText(out, e.name, nameUnits);
    out.U8(e.folder ? 1 : 0);
    EntryText(out, e.extension, kExtensionUnits);
    out.U8(e.readOnly ? 1 : 0);
    out.U8(e.hidden ? 1 : 0);
    EntryText(out, e.created, kDateUnits);
    EntryText(out, e.written, kDateUnits);
    EntryText(out, e.accessed, kDateUnits);
    out.U32(uint32_t(std::min<uint64_t>(e.size, 0xFFFFFFFFu)));
    EntryText(out, e.location, kLocationUnits);
}

}  // namespace Zov::File1
