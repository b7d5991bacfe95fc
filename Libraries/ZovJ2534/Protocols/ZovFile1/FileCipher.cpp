/*
 * Encrypts and decrypts byte buffers with AES-128 in CBC mode, computes CRC-32 values and converts
 * between bytes and hexadecimal text. Encrypt and Decrypt differ just in the mode type they hand
 * to one shared template, so key, vector and padding stay the same for both. Errors take two
 * forms: the text conversions return nullopt, while cipher failures leave as the library's
 * exceptions. No state survives a call.
 */
#include "FileCipher.h"

#include "Zov/Platform/ByteCodec.h"

#include <cryptopp/aes.h>
#include <cryptopp/crc.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <cstdlib>

namespace Zov::File1::Cipher {
namespace {

// Fixed by the format: every installation encrypts with this vector.
constexpr uint8_t kIv[16] = {0x5A, 0x21, 0xC9, 0x4E, 0x0B, 0x6F, 0x3D, 0x72,
                             0x81, 0xE0, 0xA9, 0x4C, 0x26, 0xD5, 0xB1, 0xF3};

// The StringSource constructor, told to pump everything, does the whole job, so a cipher exception
// comes out of that line. The source owns the attached filter and the filter its sink, so neither
// new needs a delete. PKCS padding adds 1 to 16 bytes: 16 plain bytes become 32.
template <typename Mode>
std::vector<uint8_t> RunCipher(std::span<const uint8_t> input, const Key& key) {
    Mode mode;
    mode.SetKeyWithIV(key.data(), key.size(), kIv, sizeof kIv);
    std::string out;
    CryptoPP::StringSource source(input.data(), input.size(), true,
                                  new CryptoPP::StreamTransformationFilter(
                                      mode, new CryptoPP::StringSink(out),
                                      CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
    return {out.begin(), out.end()};
}

// -1 marks a character that is no digit, since real digits give 0 to 15.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Key> KeyFromText(std::string_view keyText) {
    if (keyText.size() != 32) return std::nullopt;
    Key key{};
    for (size_t i = 0; i < key.size(); ++i) {
        const char pair[3] = {keyText[2 * i], keyText[2 * i + 1], '\0'};
        // "7f" gives 0x7F, "-1" gives -1 and so 0xFF, "zz" gives 0.
        key[i] = uint8_t(std::strtol(pair, nullptr, 16) & 0xFF);
    }
    return key;
}

std::vector<uint8_t> Encrypt(std::span<const uint8_t> plain, const Key& key) {
    return RunCipher<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>(plain, key);
}

std::vector<uint8_t> Decrypt(std::span<const uint8_t> cipher, const Key& key) {
    return RunCipher<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>(cipher, key);
}

uint32_t Crc32(std::span<const uint8_t> bytes) {
    CryptoPP::CRC32 crc;
    crc.Update(bytes.data(), bytes.size());
    uint8_t digest[CryptoPP::CRC32::DIGESTSIZE];
    crc.Final(digest);
    // The library gives the register's bytes low byte first.
    return Zov::Platform::LoadLE32(digest);
}

std::string ToHex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xF]);
    }
    return text;
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2 + 1);
    // An odd count reads as if a "0" stood in front: the first digit alone is the first byte.
    size_t at = text.size() % 2;
    // "ABC" gives 0x0A here, then 0xBC in the loop. An even count remains after this digit, so at
    // + 1 stays inside the text.
    if (at) {
        const int low = DigitValue(text[0]);
        if (low < 0) return std::nullopt;
        bytes.push_back(uint8_t(low));
    }
    for (; at < text.size(); at += 2) {
        const int high = DigitValue(text[at]);
        const int low = DigitValue(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(uint8_t(high << 4 | low));
    }
    return bytes;
}

}  // namespace Zov::File1::Cipher
