#pragma once
// Reads a key file (see ZovODXKeySettings.h) and hands out its entries as decoded bytes. The
// texts are wiped when the object goes; nothing of a key is ever logged.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <cryptopp/secblock.h>

class CZovODXKeyFile {
public:
    CZovODXKeyFile() = default;
    CZovODXKeyFile(const CZovODXKeyFile&) = delete;
    CZovODXKeyFile& operator=(const CZovODXKeyFile&) = delete;
    CZovODXKeyFile(CZovODXKeyFile&&) = default;
    CZovODXKeyFile& operator=(CZovODXKeyFile&&) = default;
    ~CZovODXKeyFile();

    // The file that the key-file setting names; none when the setting is unset or empty, or
    // the file is missing, not a regular file, too large, or malformed.
    static std::optional<CZovODXKeyFile> LoadFromSetting();
    static std::optional<CZovODXKeyFile> LoadFromPath(const std::string& path);
    // Parses key-file text; none when a line is malformed or a name repeats.
    static std::optional<CZovODXKeyFile> Parse(std::string_view text);

    // The entry's bytes; none when the entry is absent (values were checked as hex on parsing).
    std::optional<CryptoPP::SecByteBlock> Bytes(std::string_view name) const;

    // Strict hexadecimal decoding (even count of 0-9, A-F, a-f; nothing else).
    static std::optional<CryptoPP::SecByteBlock> DecodeHex(std::string_view hex);

private:
    std::map<std::string, std::string, std::less<>> m_entries;
};
