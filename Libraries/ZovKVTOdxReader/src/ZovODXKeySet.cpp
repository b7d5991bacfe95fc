/*
 * Generates a fresh set of ODX keys and writes the key files that carry them. Generate fills three
 * RSA key pairs and a random project key, all held as hex strings that the destructor overwrites.
 * The two text methods pick the keys that the reader or the encryptor needs, and WriteKeyFile puts
 * such a text into a new file.
 */
#include "ZovKVTOdxReader/ZovODXKeySet.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>

#include "ZovKVTOdxReader/ZovODXKeySettings.h"

namespace {

void WipeKeyText(std::string& s) {
    if (!s.empty()) CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(s.data()), s.size());
    s.clear();
}

template <class Key>
std::string ToHex(const Key& key) {
    std::string hex;
    // The encoder owns the sink, but the sink only refers to hex, so hex has to outlive the
    // encoder.
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hex));
    key.Save(encoder);  // DER: X.509 for public keys, PKCS #8 for private keys
    // Makes the encoder pass on whatever it still holds; hex is complete only after this.
    encoder.MessageEnd();
    return hex;
}

void GeneratePair(CryptoPP::RandomNumberGenerator& rng, unsigned bits, std::string& privateHex, std::string& publicHex) {
    CryptoPP::RSA::PrivateKey privateKey;
    privateKey.GenerateRandomWithKeySize(rng, bits);
    privateHex = ToHex(privateKey);
    publicHex = ToHex(CryptoPP::RSA::PublicKey(privateKey));
}

// Writes the form that CZovODXKeyFile::Parse splits at the first equals sign.
void AddLine(std::string& text, const char* name, const std::string& value) {
    text += name;
    text += " = ";
    text += value;
    text += '\n';
}

}  // namespace

CZovODXKeySet::~CZovODXKeySet() {
    for (std::string* s : {&kind0PrivateKey, &kind0PublicKey, &kind1PrivateKey, &kind1PublicKey, &kind3PrivateKey,
                           &kind3PublicKey, &projectKey})
        WipeKeyText(*s);
}

CZovODXKeySet CZovODXKeySet::Generate() {
    CryptoPP::AutoSeededRandomPool rng;
    CZovODXKeySet keys;
    // Must stay in step with CZovODXDecryptorRSA::kBlockSize: a 1024-bit key gives signatures of
    // 1024 / 8 = 128 bytes.
    GeneratePair(rng, 1024, keys.kind0PrivateKey, keys.kind0PublicKey);
    // The reader takes the block length of kinds 1 and 3 from the key itself; 2048 bits give key
    // blocks of 256 bytes.
    GeneratePair(rng, 2048, keys.kind1PrivateKey, keys.kind1PublicKey);
    GeneratePair(rng, 2048, keys.kind3PrivateKey, keys.kind3PublicKey);
    CryptoPP::SecByteBlock projectKey(16);
    rng.GenerateBlock(projectKey, projectKey.size());
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(keys.projectKey));
    encoder.Put(projectKey, projectKey.size());
    encoder.MessageEnd();
    return keys;
}

// Kind 0 needs only its public half, since the reader verifies signatures; kinds 1 and 3 need the
// private key to unwrap the AES key and counter. The heading starts with #, so Parse skips it.
std::string CZovODXKeySet::ReaderKeyFileText() const {
    std::string text = "# ODX reader keys of this installation. Private: keep readable by the runtime's user only.\n";
    AddLine(text, ZovOdxKeys::kKind0PublicKey, kind0PublicKey);
    AddLine(text, ZovOdxKeys::kKind1PrivateKey, kind1PrivateKey);
    AddLine(text, ZovOdxKeys::kKind3PrivateKey, kind3PrivateKey);
    AddLine(text, ZovOdxKeys::kProjectKey, projectKey);
    return text;
}

std::string CZovODXKeySet::EncryptorKeyFileText() const {
    std::string text = "# Public key of the ODX encryptor; files it writes open with this installation's reader keys.\n";
    AddLine(text, ZovOdxKeys::kKind3PublicKey, kind3PublicKey);
    return text;
}

bool CZovODXKeySet::WriteKeyFile(const std::string& path, const std::string& text, std::string& error) {
    // O_EXCL makes an existing path an error, so keys already in place are not overwritten.
    // O_NOFOLLOW refuses a symbolic link as the last path component, and mode 0600 gives access to
    // the owner alone.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the next one continues at done.
        const ssize_t n = ::write(file, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool ok = done == text.size() && ::fsync(file) == 0;
    // Saved at once, because close and unlink may change errno before the message is built.
    const int savedErrno = errno;
    ::close(file);
    if (!ok) {
        ::unlink(path.c_str());  // never leave a partial key file behind
        error = path + ": " + std::strerror(savedErrno);
        return false;
    }
    return true;
}
