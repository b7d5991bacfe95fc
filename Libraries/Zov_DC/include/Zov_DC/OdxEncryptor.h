#pragma once
// Writes encrypted ODX files in the forms the ODX reader reads:
// - key kinds 1 and 3: kind, block length, the AES-256 key and the counter block each wrapped with
//   RSAES-OAEP (SHA-1) under the kind's public key, then the content in AES-256 CTR mode;
// - key kind 0: kind, then the content in pieces of 65 bytes, each an RSA-1024 signature with
//   message recovery (PSS-R, SHA-1) made with the signing key;
// - the static-key form: the whole content in AES ECB mode with PKCS #7 padding under a caller's
//   key of 16, 24 or 32 bytes.
// Keys and counters are fresh random values for every file. The output is written beside its
// final name and takes its place, with the permissions of the file it replaces, only when every
// byte reached the file; where nothing can be written beside it, it is written in place.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Zov::DC {

enum class OdxEncryptionKind { Signed, AesKey1, AesKey3, StaticKey };

enum class OdxEncryptStatus {
    Ok,
    InputOpenFailed,   // the input is not a readable regular file
    OutputOpenFailed,  // neither a temporary beside the output nor the output itself can be opened
    KeyUnfit,          // missing key, or one of the wrong form or size for the kind
    ReadFailed,
    WriteFailed,
};

// `key`: kinds 1 and 3 the RSA-2048 public key (X.509 DER), kind 0 the RSA-1024 private key
// (PKCS #8 DER), the static form the AES key. On a failure the output is as it was before, or,
// when it had to be written in place, removed (made by this call) or empty. An output that
// another call of this process is writing is refused (OutputOpenFailed).
OdxEncryptStatus EncryptOdxFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                OdxEncryptionKind kind, std::span<const uint8_t> key);

// A claim on an output name for as long as it lives: one writer of a name at a time in this
// process, as the platform's files refuse a second writer of their own accord nowhere. A claim
// that another holder has is empty (false).
class OdxOutputClaim {
  public:
    explicit OdxOutputClaim(const std::filesystem::path& output);
    ~OdxOutputClaim();
    OdxOutputClaim(const OdxOutputClaim&) = delete;
    OdxOutputClaim& operator=(const OdxOutputClaim&) = delete;
    explicit operator bool() const { return !m_name.empty(); }

  private:
    std::filesystem::path m_name;
};

// The encryptor's kind-3 public key (DER bytes) from the key file that the encryptor's key-file
// setting names; none when the setting, the file or the entry is missing.
std::optional<std::vector<uint8_t>> EncryptorPublicKey();

// The encrypted file's name: a final ".odx" (any case) becomes ".codx"; any other name gets
// ".codx" appended.
std::u16string EncryptedOdxFileName(std::u16string_view input);

}  // namespace Zov::DC
