// The cipher and checksum of the encryption services against vectors computed by another
// implementation (AES-128-CBC with the fixed vector, PKCS #7), the key text as the format reads
// it, CRC-32 and the hexadecimal forms.

#include "FileCipher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Zov::File1;

// Takes a view with its length, so zero bytes inside the text survive, as in the UTF-16LE case
// below.
std::vector<uint8_t> CipherBytes(std::string_view s) { return {s.begin(), s.end()}; }

constexpr const char* kKeyText = "2B7E151628AED2A6ABF7158809CF4F3C";

TEST(FileCipherTest, EncryptsAsOtherInstallationsAndDecryptsBack) {
    struct Case {
        std::string plain;
        const char* cipherHex;
    };
    const Case cases[] = {
        {"", "FF3688506E09F738666FD65C79921222"},
        {"A", "27115F46427AD5816E1ADC9512DA0C99"},
        {"0123456789ABCDEF", "60C7D106B63137FE0486DCB3C40672F08D8233E439A5230282C1CFF9AE1D6AAA"},
        {"The quick brown fox jumps over the lazy dog",
         "09A72885FA7FA7B8CAF96664B7456679421E389D2CFF1C6F964709472AE1DF703FBBE260F99C5FE36B5BA49466DE20CE"},
        {std::string("h\0i\0", 4), "85C92987AAF48CBEEFE184D25A856BE8"},  // "hi" in UTF-16LE
    };
    // The fixed vector makes the output depend on text and key alone, which is what allows literal
    // ciphertexts here. Padding adds 1 to 16 bytes: the 16-character text gives 32 bytes, the
    // empty one 16.
    const Cipher::Key key = *Cipher::KeyFromText(kKeyText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipherHex);
        const std::vector<uint8_t> cipher = Cipher::Encrypt(CipherBytes(c.plain), key);
        EXPECT_EQ(Cipher::ToHex(cipher), c.cipherHex);
        EXPECT_EQ(Cipher::Decrypt(cipher, key), CipherBytes(c.plain));
    }
}

TEST(FileCipherTest, DecryptionRejectsWrongKeyAndBrokenLength) {
    const std::vector<uint8_t> cipher = Cipher::Encrypt(CipherBytes("secret text"), *Cipher::KeyFromText(kKeyText));
    // A wrong key shows itself through invalid padding, and roughly one random key in 256 would
    // pass by chance. Text and keys are a fixed combination that fails; after changing any of
    // them, check that it still does.
    const Cipher::Key wrong = *Cipher::KeyFromText("000102030405060708090A0B0C0D0E0F");
    try {
        Cipher::Decrypt(cipher, wrong);
        FAIL() << "wrong key accepted";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("padding"), std::string::npos) << e.what();
    }
    // 11 characters encrypt to 16 bytes, so the cut leaves 15, which is no whole block. Empty
    // input is refused as well, since even an empty text encrypts to a block.
    const std::vector<uint8_t> cut(cipher.begin(), cipher.end() - 1);
    EXPECT_ANY_THROW(Cipher::Decrypt(cut, *Cipher::KeyFromText(kKeyText)));
    EXPECT_ANY_THROW(Cipher::Decrypt({}, *Cipher::KeyFromText(kKeyText)));
}

TEST(FileCipherTest, KeyTextIsReadPairByPairAsStrtolReadsIt) {
    struct Case {
        std::string text;
        std::optional<uint8_t> first;  // the first key byte; nullopt: refused
        uint8_t last;
    };
    // The accepted texts have exactly 32 characters; a stray character in one of them affects the
    // value of its pair and does not refuse the key.
    const Case cases[] = {
        {"2B7E151628AED2A6ABF7158809CF4F3C", 0x2B, 0x3C},
        {"2b7e151628aed2a6abf7158809cf4f3c", 0x2B, 0x3C},
        {" A" + std::string(28, '0') + "-1", 0x0A, 0xFF},  // blank skipped; -1 keeps its low 8 bits
        {"G1" + std::string(28, '0') + "1Z", 0x00, 0x01},  // no digit gives 0; reading stops at Z
        {std::string(31, 'A'), std::nullopt, 0},
        {std::string(33, 'A'), std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto key = Cipher::KeyFromText(c.text);
        // Must stop the test on a mismatch: the lines below dereference both optionals.
        ASSERT_EQ(key.has_value(), c.first.has_value());
        if (!key) continue;
        EXPECT_EQ((*key)[0], *c.first);
        EXPECT_EQ((*key)[15], c.last);
    }
}

TEST(FileCipherTest, Crc32IsIsoHdlc) {
    EXPECT_EQ(Cipher::Crc32(CipherBytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(Cipher::Crc32(CipherBytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    // The initial all-ones value and the final inversion cancel out when there is no data.
    EXPECT_EQ(Cipher::Crc32({}), 0u);
}

TEST(FileCipherTest, HexadecimalText) {
    struct Case {
        const char* text;
        std::optional<std::vector<uint8_t>> bytes;
    };
    // A blank is refused here, while KeyFromText skips it, and empty text is a valid empty result,
    // distinct from nullopt.
    const Case cases[] = {
        {"", std::vector<uint8_t>{}},
        {"0aFf", std::vector<uint8_t>{0x0A, 0xFF}},
        {"abc", std::vector<uint8_t>{0x0A, 0xBC}},  // odd: a "0" in front
        {"1G", std::nullopt},
        {"12 34", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Cipher::FromHex(c.text), c.bytes);
    }
    EXPECT_EQ(Cipher::ToHex(std::vector<uint8_t>{0x00, 0x0A, 0xFF}), "000AFF");
}

}  // namespace
