#pragma once
// The cipher and checksum of the file encryption services: AES-128 in CBC mode with PKCS #7
// padding and one fixed initialisation vector, the bare ciphertext without header; CRC-32
// (ISO-HDLC); keys and ciphertexts as hexadecimal text. The format is shared with other
// installations and stored files, so it stays as it is: it has no authentication, and equal
// plaintexts under one key give equal ciphertexts.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Zov::File1::Cipher {

using Key = std::array<uint8_t, 16>;

// The key of a key text of exactly 32 characters: each pair read as a base-16 number the way
// strtol reads it (leading blanks and a sign allowed, stops at the first non-digit, no digit
// gives 0), its low 8 bits the byte. nullopt for any other length.
std::optional<Key> KeyFromText(std::string_view keyText);

// Throw an std::exception carrying the crypto library's text on failure (for decryption: a
// length that is not a whole number of blocks, or padding that does not check).
std::vector<uint8_t> Encrypt(std::span<const uint8_t> plain, const Key& key);
std::vector<uint8_t> Decrypt(std::span<const uint8_t> cipher, const Key& key);

uint32_t Crc32(std::span<const uint8_t> bytes);

// Two upper-case digits per byte.
std::string ToHex(std::span<const uint8_t> bytes);
// Digits of either case, a "0" put in front of an odd count; nullopt for any other character.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text);

}  // namespace Zov::File1::Cipher
