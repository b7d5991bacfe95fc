// The writers of the encrypted ODX forms.
#include <Zov_DC/OdxEncryptor.h>

#include <ZovKVTOdxReader/ZovODXKeyFile.h>
#include <ZovKVTOdxReader/ZovODXKeySettings.h>

#include <Zov/Platform/ByteCodec.h>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>

namespace Zov::DC {

namespace {

constexpr size_t kChunk = 4096;
constexpr size_t kKeyMaterial = 32;          // AES-256 key, and the counter block
constexpr size_t kCounter = 16;              // the counter's part of the block
// Also the read size in WriteSigned, so it fixes where the input is cut: 200 bytes become pieces
// of 65, 65, 65 and 5.
constexpr size_t kSignedPiece = 65;          // plain bytes one signature recovers
constexpr unsigned kWrapModulusBits = 2048;  // kinds 1 and 3
constexpr unsigned kSignModulusBits = 1024;  // kind 0

// Owns one file descriptor and closes it once. Copying is disabled because two owners would close
// the same number twice, and by then it could belong to another file.
class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    // Reports whether the close succeeded, which PendingOutput::Commit needs to know. The member
    // is reset even after a failure, so the destructor does not try again; closing nothing counts
    // as success.
    bool Close() {
        if (m_fd < 0) return true;
        const bool ok = ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

  private:
    int m_fd;
};

// Where the output is written: a temporary beside it that takes the output's name only when every
// byte reached it, so a failure leaves what was there before. Where no temporary can be made
// beside the output (a folder the user may not write to, a name too long for a suffix), the
// output itself is created or emptied and written in place; a failure then removes a file this
// call created and empties one it found.
class PendingOutput {
  public:
    explicit PendingOutput(const std::filesystem::path& output) : m_output(output) {
        struct stat existing {};
        const bool exists = ::stat(output.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
        if (OpenTemporary()) {
            // The output keeps its permissions; a new one gets a new file's (0666 less the umask).
            if (exists) ::fchmod(m_file->Get(), existing.st_mode & 07777);
            return;
        }
        // A regular file only, opened without waiting: a FIFO or a device is no output.
        int fd = ::open(output.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // Creates the file only when it does not exist. With O_EXCL a success proves this call
        // made it, which is what allows the destructor to delete it later.
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            m_created = fd >= 0;
        }
        if (fd < 0) return;
        m_file = std::make_unique<Fd>(fd);
        struct stat opened {};
        // Checks the descriptor rather than the path, since the name may have come to mean another
        // file meanwhile. The order matters: the truncation runs only once the file is known to be
        // a regular one.
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::ftruncate(fd, 0) != 0) {
            m_file.reset();
            return;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    ~PendingOutput() {
        // Nothing to undo when no file was opened or when Commit went through.
        if (!m_file || m_committed) return;
        if (!m_temporary.empty()) {
            m_file->Close();
            ::unlink(m_temporary.c_str());
        } else if (m_created) {
            ::unlink(m_output.c_str());
        } else {
            // In place: nothing half written stays behind (the file was emptied at the open).
            (void)!::ftruncate(m_file->Get(), 0);
        }
    }
    bool IsOpen() const { return m_file != nullptr; }

    // Repeats until everything is written, as one call may take only part: if 1000 of 4096 bytes
    // go out, the next round offers the other 3096. An interrupted call is repeated, and a result
    // of zero counts as failure so that the loop cannot spin.
    bool Write(const void* data, size_t length) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        while (length > 0) {
            const ssize_t n = ::write(m_file->Get(), bytes, length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes += n;
            length -= size_t(n);
        }
        return true;
    }
    // Fixes the byte order whatever the host: 3 is written as 03 00 00 00.
    bool WriteLE32(uint32_t value) {
        uint8_t field[4];
        Zov::Platform::StoreLE32(field, value);
        return Write(field, sizeof field);
    }
    // Flushes and closes; a temporary then takes the output's name.
    bool Commit() {
        // The data is forced to disk before the rename, so the output's name does not come to
        // stand for content that is still unwritten. The close is checked too, because some file
        // systems report a write error only there.
        if (::fsync(m_file->Get()) != 0 || !m_file->Close()) return false;
        if (!m_temporary.empty() && ::rename(m_temporary.c_str(), m_output.c_str()) != 0) return false;
        // Set last: until then the destructor treats the output as failed and undoes it.
        m_committed = true;
        return true;
    }

  private:
    // A fresh name beside the output, made with O_EXCL so that the umask applies as to any new file.
    bool OpenTemporary() {
        // Shared by all outputs of the process, so two made at the same moment get different
        // names. The process id tells processes apart, and the random part helps against leftovers
        // of an earlier process with the same id.
        static std::atomic<uint64_t> counter{0};
        // A bare name such as "a.codx" has no parent path, so the temporary goes into the current
        // folder. It has to be the output's own folder, because rename does not work across file
        // systems.
        const std::filesystem::path folder = m_output.has_parent_path() ? m_output.parent_path() : ".";
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = "." + m_output.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                                     std::to_string(counter.fetch_add(1)) + "." + std::to_string(std::random_device{}());
            const std::string path = (folder / name).string();
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_temporary = path;
                m_file = std::make_unique<Fd>(fd);
                return true;
            }
            // Only a name already taken is worth another attempt. With any other error the
            // constructor goes on to write in place.
            if (errno != EEXIST) return false;
        }
        return false;
    }

    std::filesystem::path m_output;
    std::string m_temporary;  // empty when writing in place
    std::unique_ptr<Fd> m_file;
    bool m_created = false;
    bool m_committed = false;
};

// Reads up to `length` bytes; fewer only at the end. -1 on a read failure.
ssize_t ReadSome(int fd, uint8_t* buffer, size_t length) {
    // Gathers short reads into full pieces. WriteSigned depends on this: a short read in mid-file
    // would otherwise become a signature over fewer bytes than the others.
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Reads a DER key and accepts it only if it passes Crypto++'s validation and its modulus has
// exactly the given number of bits. Malformed data makes the library throw, and the caller sees
// that as the same empty result.
template <class Key>
std::optional<Key> LoadKey(std::span<const uint8_t> der, unsigned modulusBits) {
    try {
        Key key;
        CryptoPP::ByteQueue queue;
        queue.Put(der.data(), der.size());
        queue.MessageEnd();
        key.Load(queue);
        CryptoPP::AutoSeededRandomPool rng;
        if (!key.Validate(rng, 2) || key.GetModulus().BitCount() != modulusBits) return std::nullopt;
        return key;
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
}

// Writes the kind, the length of an RSA block, the wrapped key, the wrapped counter block and then
// the AES-CTR data. With a 2048-bit key a block has 256 bytes, so 4 + 4 + 256 + 256 = 520 bytes
// come before the data. CTR adds no padding: 10000 plain bytes give a file of 10520, and an empty
// input gives the 520 alone.
OdxEncryptStatus WriteCtr(int input, PendingOutput& out, uint32_t kind, const CryptoPP::RSA::PublicKey& publicKey) {
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::SecByteBlock key(kKeyMaterial), counter(kKeyMaterial);
    // Both are drawn anew for every file. Using the same key and counter again would repeat the
    // key stream, and two files could then be compared through it.
    rng.GenerateBlock(key, key.size());
    rng.GenerateBlock(counter, counter.size());

    const CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Encryptor rsa(publicKey);
    const size_t blockLength = rsa.FixedCiphertextLength();
    CryptoPP::SecByteBlock block(blockLength);
    if (!out.WriteLE32(kind) || !out.WriteLE32(uint32_t(blockLength))) return OdxEncryptStatus::WriteFailed;
    // The order is part of the format: first the key, then the counter block.
    for (const CryptoPP::SecByteBlock* material : {&key, &counter}) {
        rsa.Encrypt(rng, material->data(), material->size(), block.data());
        if (!out.Write(block.data(), block.size())) return OdxEncryptStatus::WriteFailed;
    }

    CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption aes;
    // The counter block is wrapped with all its 32 bytes, but the cipher starts from the first 16
    // only, which is the AES block size.
    aes.SetKeyWithIV(key, key.size(), counter, kCounter);
    CryptoPP::SecByteBlock plain(kChunk), cipher(kChunk);
    for (;;) {
        const ssize_t n = ReadSome(input, plain.data(), plain.size());
        if (n < 0) return OdxEncryptStatus::ReadFailed;
        if (n == 0) break;
        aes.ProcessData(cipher.data(), plain.data(), size_t(n));  // the key stream runs on across chunks
        if (!out.Write(cipher.data(), size_t(n))) return OdxEncryptStatus::WriteFailed;
    }
    return OdxEncryptStatus::Ok;
}

// Writes the kind 0 and then one signature after another. Each signature carries its piece of the
// plain bytes inside it, so the text is not written separately. With a 1024-bit key a signature
// takes 128 bytes: 200 plain bytes make four pieces and a file of 4 + 4 * 128 = 516 bytes.
OdxEncryptStatus WriteSigned(int input, PendingOutput& out, const CryptoPP::RSA::PrivateKey& privateKey) {
    CryptoPP::AutoSeededRandomPool rng;
    const CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>::Signer signer(privateKey);
    if (!out.WriteLE32(0)) return OdxEncryptStatus::WriteFailed;
    CryptoPP::SecByteBlock plain(kSignedPiece), signature(signer.MaxSignatureLength());
    for (;;) {
        const ssize_t n = ReadSome(input, plain.data(), plain.size());
        if (n < 0) return OdxEncryptStatus::ReadFailed;
        if (n == 0) break;
        const size_t length = signer.SignMessageWithRecovery(rng, plain.data(), size_t(n), nullptr, 0, signature.data());
        if (!out.Write(signature.data(), length)) return OdxEncryptStatus::WriteFailed;
    }
    return OdxEncryptStatus::Ok;
}

// Writes bare AES-ECB data with no kind field in front, unlike the other two writers. The padding
// adds 1 to 16 bytes, so 4096 plain bytes become 4112 and an empty input becomes one block of 16.
OdxEncryptStatus WriteStatic(int input, PendingOutput& out, std::span<const uint8_t> key) {
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes;
    aes.SetKey(key.data(), key.size());
    std::string cipher;
    // The filter takes ownership of the sink and deletes it, so there is no delete here. The
    // string has to outlive the filter, which is why it is declared first.
    CryptoPP::StreamTransformationFilter filter(aes, new CryptoPP::StringSink(cipher),
                                                CryptoPP::StreamTransformationFilter::PKCS_PADDING);
    CryptoPP::SecByteBlock plain(kChunk);
    for (;;) {
        const ssize_t n = ReadSome(input, plain.data(), plain.size());
        if (n < 0) return OdxEncryptStatus::ReadFailed;
        if (n > 0) filter.Put(plain.data(), size_t(n));
        // The end of the input still needs one pass through the write below, because MessageEnd
        // produces the last padded block. That is why the loop is left only after the write.
        if (n == 0) filter.MessageEnd();
        if (!out.Write(cipher.data(), cipher.size())) return OdxEncryptStatus::WriteFailed;
        // Emptied after each write so that no byte goes out twice and memory stays at about one
        // chunk.
        cipher.clear();
        if (n == 0) break;
    }
    return OdxEncryptStatus::Ok;
}

}  // namespace

// Checks the key, opens the input, claims the output's name, writes to a pending output and
// commits it. Each return before the commit leaves the cleanup to the destructors of the claim and
// the pending output.
OdxEncryptStatus EncryptOdxFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                OdxEncryptionKind kind, std::span<const uint8_t> key) {
    // Keys first: a key that cannot be used leaves the files untouched.
    std::optional<CryptoPP::RSA::PublicKey> publicKey;
    std::optional<CryptoPP::RSA::PrivateKey> privateKey;
    switch (kind) {
        case OdxEncryptionKind::AesKey1:
        case OdxEncryptionKind::AesKey3:
            publicKey = LoadKey<CryptoPP::RSA::PublicKey>(key, kWrapModulusBits);
            if (!publicKey) return OdxEncryptStatus::KeyUnfit;
            break;
        case OdxEncryptionKind::Signed:
            privateKey = LoadKey<CryptoPP::RSA::PrivateKey>(key, kSignModulusBits);
            if (!privateKey) return OdxEncryptStatus::KeyUnfit;
            break;
        case OdxEncryptionKind::StaticKey:
            // This kind takes the raw AES key, not DER, so its length is all there is to check:
            // 16, 24 or 32 bytes for AES-128, AES-192 or AES-256.
            if (key.size() != 16 && key.size() != 24 && key.size() != 32) return OdxEncryptStatus::KeyUnfit;
            break;
    }

    // A regular file only: never blocks on a FIFO or a device.
    const Fd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (in.Get() < 0 || ::fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return OdxEncryptStatus::InputOpenFailed;
    // O_NONBLOCK was needed only to keep the open from waiting; now that the input is known to be
    // a regular file, it is switched off again.
    const int flags = ::fcntl(in.Get(), F_GETFL);
    if (flags >= 0) ::fcntl(in.Get(), F_SETFL, flags & ~O_NONBLOCK);

    // Declared before the pending output and so destroyed after it: the name is not released until
    // the temporary has been renamed or removed.
    const OdxOutputClaim claim(output);
    if (!claim) return OdxEncryptStatus::OutputOpenFailed;
    PendingOutput out(output);
    if (!out.IsOpen()) return OdxEncryptStatus::OutputOpenFailed;
    OdxEncryptStatus status = OdxEncryptStatus::Ok;
    try {
        switch (kind) {
            case OdxEncryptionKind::AesKey1: status = WriteCtr(in.Get(), out, 1, *publicKey); break;
            case OdxEncryptionKind::AesKey3: status = WriteCtr(in.Get(), out, 3, *publicKey); break;
            case OdxEncryptionKind::Signed: status = WriteSigned(in.Get(), out, *privateKey); break;
            case OdxEncryptionKind::StaticKey: status = WriteStatic(in.Get(), out, key); break;
        }
    } catch (const CryptoPP::Exception&) {
        // An exception from Crypto++ while writing is reported as an unfit key, and as Commit is
        // not reached, the output is undone.
        status = OdxEncryptStatus::KeyUnfit;
    }
    if (status != OdxEncryptStatus::Ok) return status;
    return out.Commit() ? OdxEncryptStatus::Ok : OdxEncryptStatus::WriteFailed;
}

namespace {
// The names being written at the moment. The set lives in this process, so it does not hold back
// another process writing the same file.
struct OutputClaims {
    std::mutex lock;
    std::set<std::filesystem::path> names;
};
OutputClaims& Claims() {
    static OutputClaims claims;
    return claims;
}
}  // namespace

OdxOutputClaim::OdxOutputClaim(const std::filesystem::path& output) {
    std::error_code ec;
    // Brings different spellings to one name, so "x/../a.codx" and "a.codx" collide as they
    // should. The weak form is used because the output may not exist yet.
    std::filesystem::path name = std::filesystem::weakly_canonical(output, ec);
    if (ec) name = std::filesystem::absolute(output, ec).lexically_normal();
    OutputClaims& claims = Claims();
    std::lock_guard guard(claims.lock);
    // If the name is already in the set, m_name stays empty. The destructor relies on that and
    // leaves the other holder's entry in place.
    if (claims.names.insert(name).second) m_name = std::move(name);
}

OdxOutputClaim::~OdxOutputClaim() {
    if (m_name.empty()) return;
    OutputClaims& claims = Claims();
    std::lock_guard guard(claims.lock);
    claims.names.erase(m_name);
}

// Reads the kind 3 public key from the key file that an environment variable names. An unset or
// empty variable, a file that does not load and a file without that key all give the same empty
// result.
std::optional<std::vector<uint8_t>> EncryptorPublicKey() {
    const char* path = std::getenv(ZovOdxKeys::kEncryptorKeyFileVariable);
    if (!path || !*path) return std::nullopt;
    const std::optional<CZovODXKeyFile> file = CZovODXKeyFile::LoadFromPath(path);
    if (!file) return std::nullopt;
    const std::optional<CryptoPP::SecByteBlock> key = file->Bytes(ZovOdxKeys::kKind3PublicKey);
    if (!key) return std::nullopt;
    return std::vector<uint8_t>(key->begin(), key->end());
}

// Replaces an .odx extension in any case with .codx and otherwise appends it: "db/A.ODX" becomes
// "db/A.codx", while "a.xml" becomes "a.xml.codx".
std::u16string EncryptedOdxFileName(std::u16string_view input) {
    // A dot in a folder name does no harm: for "v1.2/file" the part from the dot on is ".2/file",
    // which is not .odx, so .codx is appended.
    const size_t dot = input.rfind(u'.');  // in the whole name, folder included
    if (dot != std::u16string_view::npos) {
        std::u16string extension(input.substr(dot));
        for (char16_t& c : extension)
            if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (extension == u".odx") return std::u16string(input.substr(0, dot)) + u".codx";
    }
    return std::u16string(input) + u".codx";
}

}  // namespace Zov::DC
