#pragma once
// Where the ODX reader's keys live. No key is compiled in: the reader reads them from a key
// file whose path the environment variable below names. A key file is text, one entry a line,
// `Name = hex`, blank lines and lines starting with '#' ignored; each value is the hexadecimal
// text of the key (RSA keys in their DER encodings). ZovOdxKeyGen writes a matching set.

namespace ZovOdxKeys {

// Environment variable holding the path of the reader's key file.
inline constexpr const char* kKeyFileVariable = "ZOV_ODX_KEY_FILE";

// Reader key file entries.
// RSA-1024 public key (X.509 SubjectPublicKeyInfo) that verifies signed files (key kind 0).
inline constexpr const char* kKind0PublicKey = "ODXKind0PublicKey";
// RSA-2048 private keys (PKCS #8 PrivateKeyInfo) that unwrap the AES keys of kinds 1 and 3.
inline constexpr const char* kKind1PrivateKey = "ODXKind1PrivateKey";
inline constexpr const char* kKind3PrivateKey = "ODXKind3PrivateKey";
// 16-byte AES key of the static-key form used by the runtime's project load.
inline constexpr const char* kProjectKey = "ODXProjectKey";

// Environment variable holding the path of the encryptor's key file.
inline constexpr const char* kEncryptorKeyFileVariable = "ZOV_ODX_ENCRYPTOR_KEY_FILE";
// Encryptor key file entry: the RSA-2048 public key (X.509) that pairs with kKind3PrivateKey.
inline constexpr const char* kKind3PublicKey = "ODXKind3PublicKey";

}  // namespace ZovOdxKeys
