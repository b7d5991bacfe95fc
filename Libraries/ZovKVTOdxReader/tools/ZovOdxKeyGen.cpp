// Generates the ODX keys of one installation into a folder:
//   odx-reader.keys     private keys for the reader (name it in ZOV_ODX_KEY_FILE)
//   odx-encryptor.keys  the public key the ODX encryptor writes with
// Existing files are never replaced. No key is printed.

#include <cstdio>
#include <filesystem>
#include <string>

#include "ZovKVTOdxReader/ZovODXKeySet.h"
#include "ZovKVTOdxReader/ZovODXKeySettings.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argc > 0 ? argv[0] : "ZovOdxKeyGen");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "%s: not a folder\n", folder.c_str());
        return 1;
    }
    const std::string readerPath = (folder / "odx-reader.keys").string();
    const std::string encryptorPath = (folder / "odx-encryptor.keys").string();
    for (const std::string& path : {readerPath, encryptorPath}) {
        if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
            std::fprintf(stderr, "%s exists; keys are never replaced\n", path.c_str());
            return 1;
        }
    }

    const CZovODXKeySet keys = CZovODXKeySet::Generate();
    std::string error;
    if (!CZovODXKeySet::WriteKeyFile(readerPath, keys.ReaderKeyFileText(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!CZovODXKeySet::WriteKeyFile(encryptorPath, keys.EncryptorKeyFileText(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::filesystem::remove(readerPath, ec);  // a reader key set without its partner is useless
        return 1;
    }
    std::printf("reader keys:    %s (set %s to this path)\nencryptor key:  %s\n", readerPath.c_str(),
                ZovOdxKeys::kKeyFileVariable, encryptorPath.c_str());
    return 0;
}
