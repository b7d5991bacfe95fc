/*
 * Answers the two directory services: one describes a path together with the first entries of a
 * folder, the other lists a whole folder page by page. ServeDirectory splits off the id, lets
 * Describe or ListPage build the answer, and turns any code they set into an error answer before
 * delivery. Describe keeps nothing between requests. ListPage keeps the last folder read for each
 * channel, so later pages come from the same reading, until another folder is asked for or
 * ForgetDirectoryListing drops it.
 */
#include "DirectoryListing.h"

#include "DirectoryEntry.h"
#include "FileCodes.h"
#include "RangeAnswer.h"

#include "Zov/Platform/FileSearch.h"
#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace Zov::File1 {
namespace {

using Zov::Platform::LoadLE32;

constexpr uint32_t kDescribe = 0x601;
constexpr uint32_t kList = 0x602;
constexpr uint32_t kListingErrorTag = 0x6FE;
constexpr uint32_t kNoSuchFolder = ProtFamilyCode(kFamily, 0x60);
constexpr uint32_t kBadSize = ProtFamilyCode(kFamily, 0x69);
constexpr uint32_t kBadService = ProtFamilyCode(kFamily, 0x6F);

constexpr size_t kListingPathUnits = 260;
constexpr size_t kDescribeRecords = 256;
constexpr size_t kDescribeEntries = kDescribeRecords - 2;  // of a folder; besides, the path itself and a spare record
constexpr size_t kPageRecords = 200;

// The text is the system's own, the blanks included.
const std::u16string kListingBadSizeMessage =
    u"The used request has an invalid size. It might be                                             incorrectly "
    u"defined in ODX or you are using an outdated ODX.";

// Entry 0 is the folder itself, so a listing that has been filled is never empty; no entries means
// nothing has been read yet.
struct Listing {
    std::u16string folder;  // as the client named it
    std::vector<DirectoryEntry> entries;
};

std::mutex gListingsLock;
// A map keeps its elements in place while others are added or erased, which lets ListPage hold a
// reference after releasing the lock.
std::map<const Channel*, Listing> gListings;

// The client's path as a native path without trailing separators (the root stays "/").
std::u16string Normalised(std::u16string_view clientPath) {
    std::u16string path = Zov::Platform::ToNativePath(clientPath).u16string();
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
    return path;
}

// The root already ends in its separator and stays "/", while "/home" becomes "/home/".
std::u16string WithSeparator(std::u16string folder) {
    if (folder.empty() || folder.back() != u'/') folder.push_back(u'/');
    return folder;
}

// The path itself: its own name, the folder that holds it.
DirectoryEntry DescribeSelf(const std::u16string& path) {
    std::u16string parent = Zov::Platform::FolderPart(path);
    return DescribeEntry(std::filesystem::path(path), Zov::Platform::FileNamePart(path),
                         parent.empty() ? std::u16string() : WithSeparator(std::move(parent)));
}

// The entries of a folder in the platform's search order ("." and ".." are never among them),
// but empty names and, when `skipThreeDots`, the name "...".
bool Entries(const std::u16string& folder, size_t limit, bool skipThreeDots, std::vector<DirectoryEntry>& out) {
    std::vector<Zov::Platform::FoundFile> found;
    // A true result from the search means failure; the caller's entries are then left as they
    // were.
    if (Zov::Platform::FindFiles(folder, u"*", found)) return false;
    const std::u16string location = WithSeparator(folder);
    for (const auto& f : found) {
        // The limit counts what the caller had already put in. Describe passes 255 with one entry
        // present, so at most 254 are added.
        if (out.size() == limit) break;
        if (f.name.empty() || (skipThreeDots && f.name == u"...")) continue;
        out.push_back(DescribeEntry(f.path, f.name, location));
    }
    return true;
}

std::vector<uint8_t> Describe(std::span<const uint8_t> body, std::u16string& message, uint32_t& code) {
    // The path field takes 520 bytes. A longer body is accepted and the rest ignored.
    if (body.size() < 2 * kListingPathUnits) {
        code = kBadSize;
        message = kListingBadSizeMessage;
        return {};
    }
    const std::u16string path = Normalised(Zov::Platform::ReadUtf16Field(body, 0, 2 * kListingPathUnits).text);
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link still counts as existing
    // and gets described.
    const auto status = std::filesystem::symlink_status(std::filesystem::path(path), ec);
    if (path.empty() || ec || !std::filesystem::exists(status)) {
        code = kNoSuchFolder;
        message = u"Input file does not exist.";
        return {};
    }
    std::vector<DirectoryEntry> entries{DescribeSelf(path)};
    // The result is not checked: a folder that cannot be read is still answered with its own
    // record.
    if (entries.front().folder) Entries(path, 1 + kDescribeEntries, true, entries);
    Zov::Platform::ByteWriter out(8 + kDescribeRecords * EntryRecordSize(kDescribeNameUnits));
    out.U32(kDescribe);
    out.U32(uint32_t(entries.size()));
    for (const DirectoryEntry& e : entries) WriteEntryRecord(out, e, kDescribeNameUnits);
    // Zeros fill the unused records, so the answer has the same size for any number of entries: 8
    // + 256 * 785 = 200968 bytes. With 3 entries the filling starts at record byte 2355.
    for (size_t i = entries.size() * EntryRecordSize(kDescribeNameUnits);
         i < kDescribeRecords * EntryRecordSize(kDescribeNameUnits); ++i)
        out.U8(0);
    return out.Take();
}

std::vector<uint8_t> ListPage(const Channel& channel, std::span<const uint8_t> body, std::u16string& message,
                              uint32_t& code) {
    if (body.size() < 2 * kListingPathUnits + 4) {
        code = kBadSize;
        message = kListingBadSizeMessage;
        return {};
    }
    const std::u16string asked = Zov::Platform::ReadUtf16Field(body, 0, 2 * kListingPathUnits).text;
    // Counted from 0, where 0 is the folder's own record.
    const uint32_t first = LoadLE32(body.data() + 2 * kListingPathUnits);

    // The map's lock only finds the channel's listing: the channel's own lock (held by the
    // caller and by PClose) keeps the listing itself, so a slow folder never holds up others.
    Listing& listing = [&]() -> Listing& {
        std::lock_guard guard(gListingsLock);
        return gListings[&channel];
    }();
    // The folder is read again only when its name differs from the last one, compared as the
    // client wrote it: "/a" and "/a/" count as two folders. Otherwise the page comes from the kept
    // entries, whatever has changed on disk since.
    if (listing.folder != asked || listing.entries.empty()) {
        // Checked before the cache is touched: a failed request leaves the last listing.
        const std::u16string folder = Normalised(asked);
        std::error_code ec;
        // Links are followed here, unlike in Describe: a link to a folder can be listed, and a
        // dangling one is refused.
        const auto status = std::filesystem::status(std::filesystem::path(folder), ec);
        // Set ahead for the three early returns below, which differ only in their message, and
        // cleared once the folder has been read.
        code = kNoSuchFolder;
        if (folder.empty() || ec || !std::filesystem::exists(status)) {
            message = u"Given directory does not exist.";
            return {};
        }
        if (!std::filesystem::is_directory(status)) {
            message = u"Given object is no directory.";
            return {};
        }
        std::vector<DirectoryEntry> entries{DescribeSelf(folder)};
        if (!Entries(folder, SIZE_MAX, false, entries)) {
            message = u"Given directory cannot be read.";
            return {};
        }
        code = 0;
        // Name and entries change together, after the last step that can fail, so the kept name
        // always matches the kept entries.
        listing.folder = asked;
        listing.entries = std::move(entries);
    }
    const size_t total = listing.entries.size();
    // The comparison comes first because the subtraction is unsigned and would wrap. With 450
    // entries, a start of 400 gives 50 records, and a start of 450 or more gives none but still a
    // full page of zeros.
    const size_t count = first < total ? std::min(kPageRecords, total - first) : 0;
    Zov::Platform::ByteWriter out(12 + kPageRecords * EntryRecordSize(kListingNameUnits));
    out.U32(kList);
    out.U32(uint32_t(total));
    out.U32(uint32_t(count));
    for (size_t i = 0; i < count; ++i) WriteEntryRecord(out, listing.entries[first + i], kListingNameUnits);
    // As in Describe, zeros keep the size fixed: 12 + 200 * 1205 = 241012 bytes, whatever the
    // count says.
    for (size_t i = count * EntryRecordSize(kListingNameUnits); i < kPageRecords * EntryRecordSize(kListingNameUnits);
         ++i)
        out.U8(0);
    return out.Take();
}

}  // namespace

uint32_t ServeDirectory(Channel& channel, std::span<const uint8_t> request, uint8_t* response,
                        uint32_t* responseLength) {
    // The request must hold at least the 4 bytes of the id: the load reads them and subspan needs
    // them.
    const uint32_t id = LoadLE32(request.data());
    const std::span<const uint8_t> body = request.subspan(4);
    if (*responseLength >= 4) Zov::Platform::StoreLE32(response, id);
    std::u16string message;
    uint32_t code = 0;
    std::vector<uint8_t> answer;
    if (id == kDescribe) {
        answer = Describe(body, message, code);
    } else if (id == kList) {
        answer = ListPage(channel, body, message, code);
    } else {
        code = kBadService;
        message = u"Invalid Service ID";
    }
    // Any code replaces the answer, so the services return an empty one on failure. The error
    // travels inside the answer; the return value stays 0.
    if (code) answer = RangeErrorAnswer(kListingErrorTag, id, code, message);
    DeliverRangeAnswer(channel, answer, response, responseLength);
    return 0;
}

// The caller must hold the channel's own lock: ListPage works on the listing outside the map's
// lock, and erasing it meanwhile would leave its reference dangling.
void ForgetDirectoryListing(const Channel& channel) {
    std::lock_guard guard(gListingsLock);
    gListings.erase(&channel);
}

}  // namespace Zov::File1
