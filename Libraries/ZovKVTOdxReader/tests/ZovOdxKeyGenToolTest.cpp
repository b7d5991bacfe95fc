// The installation tool writes a reader key file and the matching encryptor key.

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "OdxCryptoTestSupport.h"
#include "ZovKVTOdxReader/ZovODXEncryptedInputStream.h"
#include "ZovKVTOdxReader/ZovODXKeySettings.h"
#include "ZovKVTOdxReader/ZovODXKeyFile.h"

using namespace OdxCryptoTest;

namespace {

// Runs the tool through the shell with its output discarded. Callers quote their own arguments, so
// a path must not contain a single quote. The result is the status from std::system, not the plain
// exit code, so compare it only with zero.
int RunTool(const std::string& arguments) {
    std::string command = "'";
    command.append(ZOV_ODX_KEYGEN_TOOL).append("' ").append(arguments).append(" >/dev/null 2>&1");
    return std::system(command.c_str());
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(OdxKeyGenTool, WritesAMatchingPairThatTheReaderUses) {
    TempDir dir;
    ASSERT_EQ(RunTool("'" + dir.Path().string() + "'"), 0);
    const std::string readerPath = dir.File("odx-reader.keys");
    const std::string encryptorPath = dir.File("odx-encryptor.keys");
    struct stat info {};
    ASSERT_EQ(::stat(readerPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string readerText = ReadText(readerPath);
    for (const char* name : {ZovOdxKeys::kKind0PublicKey, ZovOdxKeys::kKind1PrivateKey, ZovOdxKeys::kKind3PrivateKey,
                             ZovOdxKeys::kProjectKey})
        EXPECT_NE(readerText.find(name), std::string::npos) << name;
    const std::string encryptorText = ReadText(encryptorPath);
    // An empty text would pass this as well; the search for the marker below proves that the file
    // has content.
    EXPECT_EQ(encryptorText.find("Private"), std::string::npos);

    // Encrypt with the encryptor's public key; the reader opens it with the reader key file.
    const auto encryptorKeys = CZovODXKeyFile::Parse(encryptorText);
    // Parsing only proves that the format is valid. The key is cut from the text because
    // EncryptCtrFile is given it as hex.
    ASSERT_TRUE(encryptorKeys);
    std::string marker = ZovOdxKeys::kKind3PublicKey;
    marker += " = ";
    const size_t at = encryptorText.find(marker);
    ASSERT_NE(at, std::string::npos);
    // 584 hex digits are the 292 DER bytes of a 2048-bit public key.
    const std::string publicHex = encryptorText.substr(at + marker.size(), 584);

    const Bytes plain = Pattern(9000);
    const std::string path = dir.File("doc.codx");
    WriteFile(path, EncryptCtrFile(3, publicHex, plain));
    ::setenv(ZovOdxKeys::kKeyFileVariable, readerPath.c_str(), 1);
    // No key is passed here: the stream depends on the variable set just above, so that has to
    // come first.
    CZovODXEncryptedInputStreamDynamic stream(U16(path).c_str());
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(ReadAll(stream), plain);
    ::unsetenv(ZovOdxKeys::kKeyFileVariable);
}

TEST(OdxKeyGenTool, NeverReplacesExistingKeysAndRefusesBadArguments) {
    TempDir dir;
    // Only the reader file exists beforehand, so the tool must refuse although the encryptor's
    // path is free.
    WriteFile(dir.File("odx-reader.keys"), Text("ODXProjectKey = 00\n"));
    EXPECT_NE(RunTool("'" + dir.Path().string() + "'"), 0);
    EXPECT_EQ(ReadText(dir.File("odx-reader.keys")), "ODXProjectKey = 00\n");
    struct stat info {};
    // The tool checks both paths before it writes, so a refusal leaves no encryptor key without
    // its reader key.
    EXPECT_NE(::stat(dir.File("odx-encryptor.keys").c_str(), &info), 0);
    // Without an argument the tool prints its usage and returns 2; for a folder that doesn't exist
    // it returns 1.
    EXPECT_NE(RunTool(""), 0);
    EXPECT_NE(RunTool("'" + dir.File("absent") + "'"), 0);
}

}  // namespace
