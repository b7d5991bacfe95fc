/*
 * Checks the path of the ODX keys from text to use: parsing a key file, finding it through an
 * environment variable, taking typed keys from it and writing new key files. CZovODXReaderKeys is
 * given neither path nor text, so its results depend on that process-wide variable. Tests that set
 * the variable directly unset it at the end, and the others hold a KeyFileSetting while they ask
 * for keys. Refusals show as empty or false results, not as exceptions.
 */
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "OdxCryptoTestSupport.h"
#include "ZovKVTOdxReader/ZovODXKeySettings.h"
#include "ZovKVTOdxReader/ZovODXKeyFile.h"
#include "ZovODXReaderKeys.h"

using namespace OdxCryptoTest;

namespace {

TEST(OdxKeyFile, ParsesEntriesCommentsAndBlankLines) {
    // Covers spaces around name and value, mixed-case digits and a CR before the line end; 0aFf
    // must become the two bytes 0A and FF.
    const auto keys = CZovODXKeyFile::Parse("# comment\n\n  A = 0aFf \r\nB=00\n");
    ASSERT_TRUE(keys);
    const auto a = keys->Bytes("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(a->begin(), a->end()), std::string("\x0a\xff", 2));
    EXPECT_TRUE(keys->Bytes("B"));
    EXPECT_FALSE(keys->Bytes("C"));
}

TEST(OdxKeyFile, RefusesMalformedText) {
    // In order: no equals sign, an odd digit count, a digit that is not hex, no value, no name, a
    // name given twice, and a space inside the value. The repeated name shows that valid lines
    // don't save a text: each line would pass alone, but the whole is refused.
    for (const char* text : {"A\n", "A = 0\n", "A = 0g\n", "A = \n", " = 00\n", "A = 00\nA = 11\n", "A = 00 11\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(CZovODXKeyFile::Parse(text));
    }
}

TEST(OdxKeyFile, SettingUnsetMissingOrNotARegularFileGivesNoKeys) {
    ::unsetenv(ZovOdxKeys::kKeyFileVariable);
    EXPECT_FALSE(CZovODXKeyFile::LoadFromSetting());
    EXPECT_FALSE(CZovODXReaderKeys::ProjectKey());

    TempDir dir;
    ::setenv(ZovOdxKeys::kKeyFileVariable, dir.File("absent.keys").c_str(), 1);
    EXPECT_FALSE(CZovODXKeyFile::LoadFromSetting());
    ::setenv(ZovOdxKeys::kKeyFileVariable, dir.Path().c_str(), 1);
    EXPECT_FALSE(CZovODXKeyFile::LoadFromSetting());
    // A FIFO must not block the reader.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ::setenv(ZovOdxKeys::kKeyFileVariable, dir.File("fifo").c_str(), 1);
    // Nothing opens this FIFO for writing, and a plain open for reading would wait for a writer,
    // so a regression here shows as a hanging test.
    EXPECT_FALSE(CZovODXKeyFile::LoadFromSetting());
    ::unsetenv(ZovOdxKeys::kKeyFileVariable);
}

TEST(OdxKeyFile, OversizedFileIsRefused) {
    TempDir dir;
    std::string text = "A = ";
    // 71680 zeros are an even number of valid hex digits, so only the size can be the reason for
    // the refusal.
    text.append(70 * 1024, '0');
    text += "\n";
    WriteFile(dir.File("big.keys"), Text(text));
    EXPECT_FALSE(CZovODXKeyFile::LoadFromPath(dir.File("big.keys")));
}

TEST(OdxReaderKeys, GeneratedSetGivesEveryKeyOfItsKindAndSize) {
    // Must stay in scope until the last key is fetched, as the calls below take no key source.
    KeyFileSetting setting;
    const auto kind0 = CZovODXReaderKeys::Kind0PublicKey();
    ASSERT_TRUE(kind0);
    EXPECT_EQ(kind0->GetModulus().BitCount(), 1024u);
    for (uint32_t kind : {1u, 3u}) {
        const auto key = CZovODXReaderKeys::PrivateKey(kind);
        ASSERT_TRUE(key) << kind;
        EXPECT_EQ(key->GetModulus().BitCount(), 2048u);
    }
    // Kind 0 has only a public key on the reader's side, and kind 2 has no private key here.
    EXPECT_FALSE(CZovODXReaderKeys::PrivateKey(0));
    EXPECT_FALSE(CZovODXReaderKeys::PrivateKey(2));
    const auto project = CZovODXReaderKeys::ProjectKey();
    ASSERT_TRUE(project);
    EXPECT_EQ(project->size(), 16u);
}

TEST(OdxReaderKeys, KeyOfTheWrongFormOrSizeIsRefused) {
    const CZovODXKeySet& keys = Keys();
    struct Case {
        const char* name;
        std::string value;
    };
    // The last two values are a key cut to 200 hex digits, or 100 bytes, and a project key of 34
    // digits, which is 17 bytes where 16 belong.
    const Case cases[] = {
        {ZovOdxKeys::kKind0PublicKey, keys.kind0PrivateKey},   // private where public belongs
        {ZovOdxKeys::kKind0PublicKey, keys.kind1PublicKey},    // 2048 bits where 1024 belong
        {ZovOdxKeys::kKind3PrivateKey, keys.kind3PublicKey},   // public where private belongs
        {ZovOdxKeys::kKind3PrivateKey, keys.kind0PrivateKey},  // 1024 bits where 2048 belong
        {ZovOdxKeys::kKind3PrivateKey, keys.kind3PrivateKey.substr(0, 200)},
        {ZovOdxKeys::kProjectKey, "00112233445566778899AABBCCDDEEFF00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file holds this one entry, so all three lookups must fail: one for its bad value,
        // the others because their entries are absent.
        KeyFileSetting setting(std::string(c.name) + " = " + c.value + "\n");
        EXPECT_FALSE(CZovODXReaderKeys::Kind0PublicKey());
        EXPECT_FALSE(CZovODXReaderKeys::PrivateKey(3));
        EXPECT_FALSE(CZovODXReaderKeys::ProjectKey());
    }
}

TEST(OdxKeySet, KeyFilesAreOwnerOnlyAndNeverReplaced) {
    TempDir dir;
    std::string error;
    const std::string path = dir.File("reader.keys");
    ASSERT_TRUE(CZovODXKeySet::WriteKeyFile(path, "A = 00\n", error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(CZovODXKeySet::WriteKeyFile(path, "A = 11\n", error));
    EXPECT_FALSE(error.empty());
    const auto keys = CZovODXKeyFile::LoadFromPath(path);
    ASSERT_TRUE(keys);
    // 00 is the value of the first write; 11 would mean that the refused second write still
    // changed the file.
    EXPECT_EQ((*keys->Bytes("A"))[0], 0x00);
}

TEST(OdxKeySet, EncryptorPublicKeyIsTheX509HexOfTheKind3Pair) {
    const CZovODXKeySet& keys = Keys();
    // 2048-bit modulus with the library's default exponent: 292 DER bytes.
    EXPECT_EQ(keys.kind3PublicKey.size(), 584u);
    EXPECT_NE(keys.EncryptorKeyFileText().find(std::string(ZovOdxKeys::kKind3PublicKey) + " = " + keys.kind3PublicKey),
              std::string::npos);
    // The encryptor's file may leave the installation's reader side, so the private half must not
    // appear in it.
    EXPECT_EQ(keys.EncryptorKeyFileText().find(keys.kind3PrivateKey), std::string::npos);
    // 32 hex digits make the 16 bytes that ProjectKey returns.
    EXPECT_EQ(keys.projectKey.size(), 32u);
}

}  // namespace
