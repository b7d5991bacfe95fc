/*
 * Serves requests that encrypt, decrypt or checksum files and short texts. The entry point picks a
 * table row by service id, checks the body against that row's least size and runs its handler; the
 * handlers rely on this check when they load fields at fixed offsets. A handler either writes its
 * own answer and returns nullopt, or returns a Failure, which is turned into one common error
 * record. Handlers use the channel just for its list of file objects: encryption can consume one
 * as input, decryption to memory adds two.
 */
#include "FileCryptoServices.h"

#include "FileCipher.h"
#include "FileCodes.h"

#include "Zov/Platform/Files.h"
#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace Zov::File1 {
namespace {

using Zov::Platform::LoadLE32;

constexpr uint32_t kErrorTag = 0x5FE;
constexpr size_t kMessageBytes = 4096;
constexpr uint32_t kInputMissing = ProtFamilyCode(kFamily, 0x60);
constexpr uint32_t kModeUnsupported = ProtFamilyCode(kFamily, 0x61);
constexpr uint32_t kInputUnusable = ProtFamilyCode(kFamily, 0x62);
constexpr uint32_t kOutputFailed = ProtFamilyCode(kFamily, 0x63);
constexpr uint32_t kKeyLength = ProtFamilyCode(kFamily, 0x65);
constexpr uint32_t kEncryptFailed = ProtFamilyCode(kFamily, 0x66);
constexpr uint32_t kDecryptFailed = ProtFamilyCode(kFamily, 0x67);
constexpr uint32_t kBodyTooShort = ProtFamilyCode(kFamily, 0x69);
constexpr uint32_t kUnknownService = ProtFamilyCode(kFamily, 0x6F);

constexpr uint32_t kAes = 1;
// 260 UTF-16 units; a path that fills the field needs no zero unit.
constexpr size_t kPathBytes = 520;
// Four times the 32 characters a key text must have; whatever follows its zero byte is ignored.
constexpr size_t kKeyBytes = 128;
constexpr size_t kTextBytes = 16384;   // 0x504's plaintext field, UTF-16
constexpr size_t kHexBytes = 65536;    // 0x504's answer and 0x505's request field, 8-bit
// The digits of 4096 cipher bytes, an eighth of the field; zeros fill the rest.
constexpr size_t kHexAnswerChars = 8192;
constexpr size_t kPlainAnswerBytes = 8192;

// Body layouts (offsets after the service id).
namespace EncryptFile {
// The key field ends the body: 528 + 128 = 656. The same sum holds in each layout with a key, so a
// body of kSize bytes covers every field of its layout.
constexpr size_t kPath = 0, kHandle = 520, kMode = 524, kKey = 528, kSize = 656;
}
namespace DecryptFile {
constexpr size_t kSource = 0, kDestination = 520, kMode = 1040, kKey = 1044, kSize = 1172;
}
namespace Checksum {
// This path field is 4 bytes longer than the other path fields, 262 units, and makes up the whole
// body.
constexpr size_t kPath = 0, kPathField = 524, kSize = 524;
}
namespace EncryptText {
constexpr size_t kText = 0, kMode = 16384, kKey = 16388, kSize = 16516;
}
namespace DecryptText {
constexpr size_t kHex = 0, kMode = 65536, kKey = 65540, kSize = 65668;
}

// The message may stay empty for kBodyTooShort; StoreFailure then supplies the text.
struct Failure {
    uint32_t code;
    std::u16string message;
};
using Outcome = std::optional<Failure>;  // nullopt: the service stored its answer

// Takes the system's text up to a carriage return. An error number the system has no text for gets
// a fixed form instead: 200 reads "Unknown error code 000000c8 (200)".
std::u16string SystemText(std::error_code ec) {
    std::string text = ec.message();
    if (const size_t cr = text.find('\r'); cr != std::string::npos) text.resize(cr);
    if (text.empty() || text.starts_with("Unknown error"))
        return Zov::Platform::Format(u"Unknown error code %08x (%d)", uint32_t(ec.value()), ec.value() & 0xFFFF);
    return Zov::Platform::Utf8ToUtf16(text);
}

// Gives texts such as "Invalid Handle - Bad file descriptor".
Failure WithSystemText(uint32_t code, std::u16string_view what, std::error_code ec) {
    return {code, std::u16string(what) + u" - " + SystemText(ec)};
}

// Later library calls may overwrite errno, so build the error straight after the call that failed.
std::error_code LastError() { return {errno, std::generic_category()}; }

// A UTF-16 text of a fixed field: up to its zero unit, the field's end or the body's end.
std::u16string FieldText16(std::span<const uint8_t> body, size_t offset, size_t fieldBytes) {
    return Zov::Platform::ReadUtf16Field(body, offset, fieldBytes).text;
}

// An 8-bit text of a fixed field, clipped to the body in the same way.
std::string_view FieldText8(std::span<const uint8_t> body, size_t offset, size_t fieldBytes) {
    // An offset at or past the body's end gives an empty text; past this line the subtraction
    // below cannot wrap.
    if (offset >= body.size()) return {};
    const char* text = reinterpret_cast<const char*>(body.data() + offset);
    // The view points into the request and lives no longer than the body. strnlen stops at the
    // limit, so a text that fills its field needs no zero byte.
    return {text, ::strnlen(text, std::min(fieldBytes, body.size() - offset))};
}

std::filesystem::path PathField(std::span<const uint8_t> body, size_t offset, size_t fieldBytes = kPathBytes) {
    return Zov::Platform::ToNativePath(FieldText16(body, offset, fieldBytes));
}

// Loads four bytes without a length check of its own; the size test made before each handler runs
// guarantees them.
Outcome CheckMode(std::span<const uint8_t> body, size_t offset) {
    if (LoadLE32(body.data() + offset) == kAes) return std::nullopt;
    return Failure{kModeUnsupported, u"The specified encryption mode is not supported (currently only AES)."};
}

// Returns the key, or nullopt with `failure` filled in; on success `failure` is left alone. What
// is measured is the text: 32 characters for the 16 bytes the message speaks of.
std::optional<Cipher::Key> Key(std::span<const uint8_t> body, size_t offset, Outcome& failure) {
    std::optional<Cipher::Key> key = Cipher::KeyFromText(FieldText8(body, offset, kKeyBytes));
    if (!key) failure = Failure{kKeyLength, u"Invalid key length. Key must be 16 bytes."};
    return key;
}

// An empty path counts as missing, and so does one the system cannot look up, for instance below a
// folder without search permission. The error_code overload keeps such a lookup from throwing.
bool Exists(const std::filesystem::path& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// Only regular files are read: a FIFO would block the channel until some writer came.
std::error_code RegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec) return ec;
    // Directories and special files get an error code of their own, so that the caller can put a
    // system text behind its message.
    if (std::filesystem::is_directory(status)) return std::make_error_code(std::errc::is_a_directory);
    if (!std::filesystem::is_regular_file(status)) return std::make_error_code(std::errc::invalid_argument);
    return {};
}

// The whole content of a file by path: the open failure with `openText`, size 0 with
// `emptyText`, a read failure with the read message.
Outcome ReadInput(const std::filesystem::path& path, std::u16string_view openText, bool openWithSystemText,
                  std::u16string_view emptyText, std::vector<uint8_t>& content) {
    Zov::Platform::File file;
    std::error_code ec = RegularFile(path);
    if (!ec) ec = file.Open(path, Zov::Platform::File::Mode::Read);
    if (ec) {
        // The checksum service asks for this form: openText alone, without the system's reason.
        if (!openWithSystemText) return Failure{kInputUnusable, std::u16string(openText)};
        return WithSystemText(kInputUnusable, openText, ec);
    }
    uint64_t size = 0;
    if (std::error_code ec = file.Size(size)) return WithSystemText(kInputUnusable, u"Failed to read from input Handle", ec);
    if (size == 0) return Failure{kInputUnusable, std::u16string(emptyText)};
    // The size comes from the file, so memory may not suffice; that becomes an error answer
    // instead of an exception leaving the service.
    try {
        content.resize(size);
    } catch (const std::bad_alloc&) {
        return WithSystemText(kInputUnusable, u"Failed to read from input Handle", std::make_error_code(std::errc::not_enough_memory));
    }
    size_t got = 0;
    if (std::error_code ec = file.Read(content, got)) return WithSystemText(kInputUnusable, u"Failed to read from input Handle", ec);
    // The file may have become shorter since its size was taken, so just the bytes really read are
    // kept.
    content.resize(got);
    return std::nullopt;
}

// The rest of a file object's stream from its current position.
// `read` tells whether the stream was read (successfully or not).
Outcome ReadFileObject(FileObject* object, std::vector<uint8_t>& content, bool& read) {
    read = false;
    // Either the channel has no object for the handle, or the object is a serial port, which has
    // no stream.
    if (!object || !object->stream)
        return WithSystemText(kInputUnusable, u"Invalid Handle", std::make_error_code(std::errc::bad_file_descriptor));
    std::FILE* stream = object->stream.get();
    std::fflush(stream);  // written data first, so that a stream open for update reads them
    struct stat info {};
    if (::fstat(::fileno(stream), &info) != 0) return WithSystemText(kInputUnusable, u"Invalid Handle", LastError());
    // Tests the size of the whole file, not what is left after the position. `read` is still false
    // here, so an empty file leaves its object open.
    if (info.st_size == 0) return Failure{kInputUnusable, u"Cannot encrypt file with size 0."};
    read = true;
    std::vector<uint8_t> buffer(65536);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), stream)) > 0) content.insert(content.end(), buffer.begin(), buffer.begin() + n);
    // fread returns 0 both at the end and on an error; ferror tells the two apart.
    if (std::ferror(stream)) return WithSystemText(kInputUnusable, u"Failed to read from input Handle", LastError());
    return std::nullopt;
}

// Errors of a replacement that arise when the new file is made rather than written.
bool IsCreateError(std::error_code ec) {
    // Chooses between the two messages of WriteOutput: EACCES selects the caller's create text,
    // while ENOSPC falls to the default and is reported as a write failure.
    switch (ec.value()) {
        case ENOENT: case EACCES: case EPERM: case EROFS: case ENAMETOOLONG: case ENOTDIR: case EISDIR: case EEXIST:
        case ELOOP: return true;
        default: return false;
    }
}

// The destination gets the new content whole or not at all: an existing file (the source
// itself, when encrypting or decrypting in place) is replaced only once every byte is written.
Outcome WriteOutput(const std::filesystem::path& path, std::span<const uint8_t> content, std::u16string_view createText) {
    const std::error_code ec = Zov::Platform::WriteFileAtomically(path, content);
    if (!ec) return std::nullopt;
    return WithSystemText(kOutputFailed, IsCreateError(ec) ? createText : u"Failed to write to output file", ec);
}

// Erasing the entry destroys the object, which closes its stream, so a pointer to it from
// FindFileObject is dead afterwards. An unknown handle changes nothing.
void RemoveFileObject(Channel& channel, uint32_t handle) {
    for (auto it = channel.files.begin(); it != channel.files.end(); ++it)
        if ((*it)->handle == handle) {
            channel.files.erase(it);
            return;
        }
}

// The pointer is borrowed, as the channel's list owns the object. nullptr when this channel has no
// such handle, even if another channel does.
FileObject* FindFileObject(Channel& channel, uint32_t handle) {
    for (auto& f : channel.files)
        if (f->handle == handle) return f.get();
    return nullptr;
}

// Takes over fd: on success the stream closes it, on failure it is closed here, so the caller must
// not close it in either case. The handle is drawn last, so a failed attempt uses none up.
std::unique_ptr<FileObject> StreamObject(int fd, const char* mode) {
    auto object = std::make_unique<FileObject>();
    object->stream.reset(::fdopen(fd, mode));
    if (!object->stream) {
        ::close(fd);
        return nullptr;
    }
    object->handle = NextFileHandle();
    return object;
}

// "Memory" as the destination: the plaintext in an anonymous in-memory file, with a read end
// at its start and a write end at its end as file objects of the channel. Unlike a pipe, it
// takes a plaintext of any size before the client reads, and reading it to its end gives EOF.
Outcome MemoryOutput(Channel& channel, std::span<const uint8_t> plain, uint32_t& readHandle, uint32_t& writeHandle) {
    const int fd = ::memfd_create("zovfile1-decrypted", MFD_CLOEXEC);
    if (fd < 0) return WithSystemText(kOutputFailed, u"Failed to create Handle for pipe", LastError());
    Zov::Platform::File writer = Zov::Platform::File::Adopt(fd);
    if (std::error_code ec = writer.Write(plain)) return WithSystemText(kOutputFailed, u"Failed to write to output file", ec);
    // A descriptor of its own, so that the read end's position is independent of the writer's.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int readFd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (readFd < 0) return WithSystemText(kOutputFailed, u"Created pipe cannot be read", LastError());
    std::unique_ptr<FileObject> readEnd = StreamObject(readFd, "r");
    if (!readEnd) return WithSystemText(kOutputFailed, u"Created pipe cannot be read", LastError());
    // The stream closes the descriptor it is given, so it gets a duplicate rather than the
    // writer's own. Append mode puts later writes behind the plaintext.
    const int writeFd = ::dup(writer.Descriptor());
    std::unique_ptr<FileObject> writeEnd = writeFd < 0 ? nullptr : StreamObject(writeFd, "a");
    if (!writeEnd) return WithSystemText(kOutputFailed, u"Failed to create Handle for pipe", LastError());
    // Both ends exist now. Handles and list entries are set just here, so an earlier failure adds
    // nothing to the channel, and a read end already made closes itself.
    readHandle = readEnd->handle;
    writeHandle = writeEnd->handle;
    channel.files.push_back(std::move(readEnd));
    channel.files.push_back(std::move(writeEnd));
    return std::nullopt;
}

// The input is the file object when a handle is given, else the file at `path`. The output goes to
// `path` either way, so without a handle the file is encrypted in place. The key is examined after
// the input, so a file object that was read is closed even when the key text is bad.
Outcome EncryptFileService(ServiceCall& call) {
    using namespace EncryptFile;
    const auto body = call.body;
    if (Outcome failure = CheckMode(body, kMode)) return failure;
    const std::filesystem::path path = PathField(body, kPath);
    const uint32_t handle = LoadLE32(body.data() + kHandle);
    std::vector<uint8_t> plain;
    if (handle != 0) {
        FileObject* object = FindFileObject(call.channel, handle);
        bool read = false;
        Outcome failure = ReadFileObject(object, plain, read);
        // Once read (also when the read failed) the file object is closed, whatever follows.
        if (read) RemoveFileObject(call.channel, handle);
        if (failure) return failure;
    } else {
        if (!Exists(path)) return Failure{kInputMissing, u"Input file does not exist."};
        if (Outcome failure = ReadInput(path, u"Invalid Handle", true, u"Cannot encrypt file with size 0.", plain))
            return failure;
    }
    Outcome failure;
    const std::optional<Cipher::Key> key = Key(body, kKey, failure);
    if (!key) return failure;
    std::vector<uint8_t> cipher;
    try {
        cipher = Cipher::Encrypt(plain, *key);
    } catch (const std::exception& e) {
        return Failure{kEncryptFailed, Zov::Platform::Utf8ToUtf16(e.what())};
    }
    // Reached with the complete ciphertext in memory, so a failure further up leaves the file at
    // `path` as it was.
    if (Outcome failed = WriteOutput(path, cipher, u"Failed to create output file")) return failed;
    call.answer.U32(0x501);
    call.answer.U32(0);
    return std::nullopt;
}

// Reads the source whole, decrypts it in memory and then delivers the plaintext to a file or to a
// pair of file objects. Source and destination may be the same path, because the source is no
// longer needed once its content is in `cipher`.
Outcome DecryptFileService(ServiceCall& call) {
    using namespace DecryptFile;
    const auto body = call.body;
    if (Outcome failure = CheckMode(body, kMode)) return failure;
    const std::filesystem::path source = PathField(body, kSource);
    const std::u16string destination = FieldText16(body, kDestination, kPathBytes);
    if (!Exists(source)) return Failure{kInputMissing, u"Input file does not exist."};
    std::vector<uint8_t> cipher;
    if (Outcome failure = ReadInput(source, u"Invalid Handle for source file", true, u"Cannot decrypt file with size 0.", cipher))
        return failure;
    // Key and data are checked before the destination is touched: a wrong key leaves an
    // existing destination (the source itself, when decrypting in place) as it was.
    Outcome failure;
    const std::optional<Cipher::Key> key = Key(body, kKey, failure);
    if (!key) return failure;
    std::vector<uint8_t> plain;
    try {
        plain = Cipher::Decrypt(cipher, *key);
    } catch (const std::exception& e) {
        return Failure{kDecryptFailed, Zov::Platform::Utf8ToUtf16(e.what())};
    }
    uint32_t readHandle = 0, writeHandle = 0;
    // The bare word in any letter case selects the in-memory form; a path such as "./Memory" still
    // names a file.
    if (Zov::Platform::EqualsNoCase(destination, u"Memory")) {
        if (Outcome failed = MemoryOutput(call.channel, plain, readHandle, writeHandle)) return failed;
    } else if (Outcome failed = WriteOutput(Zov::Platform::ToNativePath(destination), plain,
                                            u"The Handle for the file or pipe is invalid")) {
        return failed;
    }
    call.answer.U32(0x502);
    call.answer.U32(0);
    // Both handles are 0 when the plaintext went to a file. A client can tell the cases apart,
    // since NextFileHandle never gives 0.
    call.answer.U32(readHandle);
    call.answer.U32(writeHandle);
    return std::nullopt;
}

// There is no Exists test here, so a missing file is reported as kInputUnusable with the fixed
// text, not as kInputMissing.
Outcome ChecksumService(ServiceCall& call) {
    using namespace Checksum;
    std::vector<uint8_t> content;
    const std::filesystem::path path = PathField(call.body, kPath, kPathField);
    if (Outcome failure = ReadInput(path, u"Could not open input file", false,
                                    u"Cannot calculate checksum for file with size 0.", content))
        return failure;
    call.answer.U32(0x503);
    call.answer.U32(0);
    call.answer.U32(Cipher::Crc32(content));
    return std::nullopt;
}

// The answer is the id and a field of 65536 bytes, 65540 in all. Unlike the file services it
// carries no result number after the id.
Outcome EncryptTextService(ServiceCall& call) {
    using namespace EncryptText;
    const auto body = call.body;
    if (Outcome failure = CheckMode(body, kMode)) return failure;
    Outcome failure;
    const std::optional<Cipher::Key> key = Key(body, kKey, failure);
    if (!key) return failure;
    const std::u16string text = FieldText16(body, kText, kTextBytes);
    std::vector<uint8_t> plain(text.size() * 2);
    // Units are stored low byte first whatever the host's order, so the same text and key give the
    // same ciphertext everywhere. The terminating zero unit is not encrypted.
    for (size_t i = 0; i < text.size(); ++i) Zov::Platform::StoreLE16(plain.data() + 2 * i, uint16_t(text[i]));
    std::string hex;
    try {
        // An empty text still makes one block of padding, so it answers 32 digits.
        hex = Cipher::ToHex(Cipher::Encrypt(plain, *key));
    } catch (const std::exception& e) {
        return Failure{kEncryptFailed, Zov::Platform::Utf8ToUtf16(e.what())};
    }
    // A text of 2047 units is the longest answered whole: its 4094 bytes are padded to 4096, which
    // give 8192 digits.
    hex.resize(std::min(hex.size(), kHexAnswerChars));
    call.answer.U32(0x504);
    call.answer.Bytes(hex.data(), hex.size());
    for (size_t i = hex.size(); i < kHexBytes; ++i) call.answer.U8(0);
    return std::nullopt;
}

// The digits are read up to the first zero byte, so the zero-filled field of a 0x504 answer can be
// sent back as it is. The plaintext is answered as raw bytes, with no check that they form UTF-16
// text.
Outcome DecryptTextService(ServiceCall& call) {
    using namespace DecryptText;
    const auto body = call.body;
    if (Outcome failure = CheckMode(body, kMode)) return failure;
    Outcome failure;
    const std::optional<Cipher::Key> key = Key(body, kKey, failure);
    if (!key) return failure;
    const std::optional<std::vector<uint8_t>> cipher = Cipher::FromHex(FieldText8(body, kHex, kHexBytes));
    // Shares its code with a failed decryption; the message tells the two apart.
    if (!cipher) return Failure{kDecryptFailed, u"The text holds characters other than hexadecimal digits."};
    std::vector<uint8_t> plain;
    try {
        plain = Cipher::Decrypt(*cipher, *key);
    } catch (const std::exception& e) {
        return Failure{kDecryptFailed, Zov::Platform::Utf8ToUtf16(e.what())};
    }
    // At most 8192 of the field's 16384 bytes hold plaintext, so the zeros that follow also end
    // the text.
    plain.resize(std::min(plain.size(), kPlainAnswerBytes));
    call.answer.U32(0x505);
    call.answer.Bytes(plain);
    for (size_t i = plain.size(); i < kTextBytes; ++i) call.answer.U8(0);
    return std::nullopt;
}

// Builds the error record: tag, id of the request, code and message field, 12 + 4096 = 4108 bytes.
// The code goes out whole, family included, not cut down by Number().
void StoreFailure(ServiceCall& call, const Failure& failure) {
    std::u16string message = failure.message;
    if (message.empty() && failure.code == kBodyTooShort)
        message = u"The used request has an invalid size. It might be incorrectly defined in ODX or you are using an "
                  u"outdated ODX.";
    // 2047 units at most take 4094 bytes, so at least one zero unit is left to end the message.
    message.resize(std::min<size_t>(message.size(), kMessageBytes / 2 - 1));
    Zov::Platform::ByteWriter answer;
    answer.U32(kErrorTag);
    answer.U32(call.id);
    answer.U32(failure.code);
    answer.Utf16LE(message);
    for (size_t i = message.size() * 2; i < kMessageBytes; ++i) answer.U8(0);
    // Replaces the answer as a whole, so nothing a handler might have written stays in front of
    // the error record.
    call.answer = std::move(answer);
}

struct CryptoEntry {
    uint32_t id;
    // The least body size, not the exact one: a longer body is accepted and the bytes behind the
    // last field are ignored. It must cover each field the handler loads without a check of its
    // own.
    size_t minBody;
    Outcome (*run)(ServiceCall&);
};

constexpr CryptoEntry kCryptoServices[] = {
    {0x501, EncryptFile::kSize, EncryptFileService}, {0x502, DecryptFile::kSize, DecryptFileService},
    {0x503, Checksum::kSize, ChecksumService},       {0x504, EncryptText::kSize, EncryptTextService},
    {0x505, DecryptText::kSize, DecryptTextService},
};

}  // namespace

void FileCryptoService(ServiceCall& call) {
    call.result = 0;
    const CryptoEntry* entry = nullptr;
    for (const CryptoEntry& e : kCryptoServices)
        if (e.id == call.id) entry = &e;
    Outcome failure;
    // The id is tested before the size, so a request with id 0x506 reports kUnknownService however
    // short it is. The size test must stay ahead of the call to run.
    if (!entry)
        failure = Failure{kUnknownService, u"Invalid Service ID"};
    else if (call.body.size() < entry->minBody)
        failure = Failure{kBodyTooShort, {}};
    else
        failure = entry->run(call);
    if (failure) StoreFailure(call, *failure);
}

}  // namespace Zov::File1
