// Paths, file kinds and the opening of inputs for the readers of the file front end.

#include "ZovKVTOdxReader/ZovODXFile.h"

#include "ZovKVTOdxReader/ZovODXEncryptedInputSource.h"
#include "ZovKVTOdxReader/ZovODXEncryptedInputStream.h"
#include "ZovKVTOdxReader/ZovODXMemStream.h"

#include "Zov/ChapterFile/ChapterFile.h"
#include "Zov/Platform/FileSearch.h"
#include "Zov/Platform/Files.h"
#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

#include <xercesc/framework/LocalFileInputSource.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <initializer_list>

namespace {

using Zov::Platform::EqualsNoCase;

// The path as the system names it ('\' turned into '/'), in the parser's UTF-16.
std::u16string NativeText(const std::u16string& path) {
    // The bytes that string() gives are taken as UTF-8, so this depends on the system's narrow
    // path encoding being UTF-8.
    return Zov::Platform::Utf8ToUtf16(Zov::Platform::ToNativePath(path).string());
}

// The first `count` bytes of the file; false when it does not open or is shorter.
bool ReadHead(const std::u16string& path, uint8_t* head, size_t count) {
    if (path.empty()) return false;
    const std::filesystem::path native = Zov::Platform::ToNativePath(path);
    std::error_code ignored;
    // Some systems let a directory be opened for reading, so it is ruled out first. An error from
    // this test is ignored because a missing path then fails at Open.
    if (std::filesystem::is_directory(native, ignored)) return false;
    Zov::Platform::File file;
    if (file.Open(native, Zov::Platform::File::Mode::Read)) return false;
    size_t got = 0;
    // A short read counts as failure: a file of 5 bytes gives no 8-byte head, even though 5 bytes
    // were read.
    if (file.Read(std::span<uint8_t>(head, count), got) || got != count) return false;
    return true;
}

bool ExtensionIsOneOf(const std::u16string& extension, std::initializer_list<const char16_t*> list) {
    // The whole extension must match, apart from case, so bodx in a list does not cover bodx-d.
    return std::any_of(list.begin(), list.end(), [&](const char16_t* e) { return EqualsNoCase(extension, e); });
}

bool HasKey(const unsigned char* key, unsigned keyLength) { return key != nullptr && keyLength > 0; }

// The low 32 bits of the file's size; 0 when it does not open.
uint32_t FileSize32(const std::u16string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(Zov::Platform::ToNativePath(path), error);
    return error ? 0 : uint32_t(size);
}

}  // namespace

std::u16string CZovODXFile::getFileExtension(const std::u16string& path) {
    // Only the text after the last dot counts, without the dot: a.odx.cbodx gives cbodx. A path
    // ending in a dot gives the same empty text as one with no dot.
    const size_t dot = path.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : path.substr(dot + 1);
}

std::u16string CZovODXFile::getDirectory(const std::u16string& path) { return Zov::Platform::FolderPart(path); }

std::u16string CZovODXFile::combinePath(const std::u16string& a, const std::u16string& b) {
    // An empty part adds no separator, so a file name joined to an empty folder stays relative
    // instead of starting at the root.
    if (a.empty()) return b;
    if (b.empty()) return a;
    const bool aEnds = Zov::Platform::IsPathSeparator(a.back());
    const bool bStarts = Zov::Platform::IsPathSeparator(b.front());
    // Exactly one separator is dropped: "a/" and "/b" give "a/b".
    if (aEnds && bStarts) return a + b.substr(1);
    if (aEnds || bStarts) return a + b;
    // A folder written the Windows way keeps its separator.
    const char16_t separator = (a.find(u'\\') != std::u16string::npos && a.find(u'/') == std::u16string::npos) ? u'\\' : u'/';
    return a + separator + b;
}

bool CZovODXFile::fileExists(const std::u16string& path) {
    if (path.empty()) return false;
    const std::filesystem::path native = Zov::Platform::ToNativePath(path);
    std::error_code ignored;
    if (std::filesystem::is_directory(native, ignored)) return false;
    Zov::Platform::File file;
    // Existing here means that it can be opened for reading; a file the process may not read
    // counts as absent.
    return !file.Open(native, Zov::Platform::File::Mode::Read);
}

bool CZovODXFile::isXmlFile(const std::u16string& path) {
    // Eight bytes hold the longest case, a four-byte mark followed by four bytes of markup. A
    // shorter file is reported as not XML, whatever it starts with.
    std::array<uint8_t, 8> head{};
    if (!ReadHead(path, head.data(), head.size())) return false;
    const auto at = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
        return std::equal(bytes.begin(), bytes.end(), head.begin() + offset);
    };
    // Byte-order marks, the four-byte ones first; the first mark that fits decides.
    struct Mark {
        std::initializer_list<uint8_t> mark;
        std::initializer_list<uint8_t> markup;
    };
    // Order matters because FF FE also begins the mark FF FE 00 00. Were the short one tested
    // first, a file starting FF FE 00 00 3C 00 00 00 would be compared from offset 2, where 00 00
    // 3C 00 does not fit 3C 00 3F 00, and be refused.
    static const Mark marks[] = {
        {{0x00, 0x00, 0xFE, 0xFF}, {0x00, 0x00, 0x00, 0x3C}},
        {{0xFF, 0xFE, 0x00, 0x00}, {0x3C, 0x00, 0x00, 0x00}},
        {{0x00, 0x00, 0xFF, 0xFE}, {0x00, 0x00, 0x3C, 0x00}},
        {{0xFE, 0xFF, 0x00, 0x00}, {0x00, 0x3C, 0x00, 0x00}},
        {{0xFE, 0xFF}, {0x00, 0x3C, 0x00, 0x3F}},
        {{0xFF, 0xFE}, {0x3C, 0x00, 0x3F, 0x00}},
        {{0xEF, 0xBB, 0xBF}, {0x3C, 0x3F, 0x78, 0x6D}},
    };
    // A mark that fits settles the answer, with no fallback to the unmarked patterns. For EF BB BF
    // the markup is compared at offset 3, so white space between mark and markup makes the result
    // false.
    for (const Mark& m : marks)
        if (at(0, m.mark)) return at(m.mark.size(), m.markup);
    static const std::initializer_list<uint8_t> unmarked[] = {
        {0x00, 0x00, 0x00, 0x3C}, {0x3C, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x3C, 0x00}, {0x00, 0x3C, 0x00, 0x00},
        {0x00, 0x3C, 0x00, 0x3F}, {0x3C, 0x00, 0x3F, 0x00}, {0x3C, 0x3F, 0x78, 0x6D}, {0x4C, 0x6F, 0xA7, 0x94},
    };
    return std::any_of(std::begin(unmarked), std::end(unmarked), [&](const auto& p) { return at(0, p); });
}

bool CZovODXFile::isBinFile(const std::u16string& path) {
    std::array<uint8_t, sizeof(Zov::ChapterFile::MAGIC)> head{};
    if (!ReadHead(path, head.data(), head.size())) return false;
    // The head is sized from MAGIC itself, so the comparison covers all of it and follows a change
    // of its length.
    return std::memcmp(head.data(), Zov::ChapterFile::MAGIC, head.size()) == 0;
}

bool CZovODXFile::isBinFileExt(const std::u16string& path) {
    // Only the name is looked at, so this also answers for files that are encrypted or do not
    // exist. loadProject picks its loader by it, so a new container extension must be added here
    // to reach the binary one.
    return ExtensionIsOneOf(getFileExtension(path),
                            {u"bodx", u"bcom", u"bodx-d", u"bodx-c", u"cbodx", u"cbcom", u"cbodx-d", u"cbodx-c"});
}

CZovODXFile::StringArray CZovODXFile::findDocuments(const std::u16string& folder, bool comparamFiles) {
    StringArray documents;
    std::vector<const char16_t*> patterns = {u"*.odx*", u"*.codx*"};
    if (comparamFiles) patterns.push_back(u"*.ccom");
    // One listing, filtered per pattern: the names and order of one search per pattern, for one
    // pass over the folder instead of three.
    std::vector<Zov::Platform::FoundFile> found;
    // A failed listing gives an empty result, which the caller cannot tell from a folder without
    // documents.
    if (Zov::Platform::FindFiles(combinePath(folder, u"*"), found)) return documents;
    // Results are grouped by pattern, not by folder order: odx files first, then codx, then ccom
    // when asked for. A name that fits two patterns, such as a.odx.codx, is listed twice.
    for (const char16_t* pattern : patterns)
        for (const auto& entry : found)
            if (!entry.isFolder && Zov::Platform::WildcardMatch(pattern, entry.name))
                documents.push_back(combinePath(folder, entry.name));
    return documents;
}

std::unique_ptr<xercesc::InputSource> CZovODXFile::openFile(const std::u16string& path, int inputKind,
                                                            const unsigned char* key, unsigned keyLength) {
    // Only INPUT_BY_FILE is worked out here; any other kind is taken as given. The extension goes
    // before the content, and a file that is neither known by name nor recognised as XML is taken
    // as encrypted, with the caller's key if there is one and the dynamic key otherwise.
    if (inputKind == INPUT_BY_FILE) {
        if (ExtensionIsOneOf(getFileExtension(path), {u"codx", u"ccom", u"codx-d", u"codx-c"}))
            inputKind = INPUT_DYNAMIC_KEY;
        else if (isXmlFile(path))
            inputKind = INPUT_PLAIN;
        else
            inputKind = HasKey(key, keyLength) ? INPUT_STATIC_KEY : INPUT_DYNAMIC_KEY;
    }
    const std::u16string native = NativeText(path);
    switch (inputKind) {
        // The Xerces source only records the path; a missing file shows up when the parser asks it
        // for a stream.
        case INPUT_PLAIN: return std::make_unique<xercesc::LocalFileInputSource>(native.c_str());
        case INPUT_DYNAMIC_KEY: return std::make_unique<CZovODXEncryptedInputSourceDynamic>(native.c_str());
        case INPUT_STATIC_KEY:
            return std::make_unique<CZovODXEncryptedInputSourceStatic>(native.c_str(), key, keyLength);
        default: return nullptr;
    }
}

std::unique_ptr<CZovODXFile::CBufferedChapterFile> CZovODXFile::openFileBin(const std::u16string& path,
                                                                            int inputKind,
                                                                            const unsigned char* key,
                                                                            unsigned keyLength) {
    // The same choice as in openFile, with the container extensions and the magic test in place of
    // the XML ones. Failure shows either as nullptr or as an exception from the decrypting
    // streams, and loadProjectBin turns both into ODX_E_FILE_OPEN.
    if (inputKind == INPUT_BY_FILE) {
        if (ExtensionIsOneOf(getFileExtension(path), {u"cbodx", u"cbcom", u"cbodx-d", u"cbodx-c"}))
            inputKind = INPUT_DYNAMIC_KEY;
        else if (isBinFile(path))
            inputKind = INPUT_PLAIN;
        else
            inputKind = HasKey(key, keyLength) ? INPUT_STATIC_KEY : INPUT_DYNAMIC_KEY;
    }
    auto file = std::make_unique<CBufferedChapterFile>();
    if (inputKind == INPUT_PLAIN) {
        if (file->Open(path, Zov::Storage::IFile::eModeRead, Zov::Storage::IFile::eShareRead) != 0) return nullptr;
        return file;
    }
    if (inputKind != INPUT_DYNAMIC_KEY && inputKind != INPUT_STATIC_KEY) return nullptr;

    const std::u16string native = NativeText(path);
    std::unique_ptr<CZovODXEncryptedInputStream> decrypting;
    if (inputKind == INPUT_DYNAMIC_KEY)
        decrypting = std::make_unique<CZovODXEncryptedInputStreamDynamic>(native.c_str());
    else
        decrypting = std::make_unique<CZovODXEncryptedInputStreamStatic>(native.c_str(), key, keyLength);
    // The constructor has to take all it needs from the decrypting stream, which is destroyed on
    // the next line. The size passed is that of the encrypted file on disk.
    auto* memory = new CZovODXMemStreamEnc(decrypting.get(), FileSize32(path));
    decrypting.reset();
    // The chapter file owns the memory stream from here on.
    if (file->Open(memory, Zov::Storage::IFile::eModeRead) != 0) return nullptr;
    // The first call hands over the memory stream, and this one, without a stream argument, must
    // come after it. Open returns 0 on success, so any other value gives up the file.
    if (file->Open(Zov::Storage::IFile::eModeRead) != 0) return nullptr;
    return file;
}
