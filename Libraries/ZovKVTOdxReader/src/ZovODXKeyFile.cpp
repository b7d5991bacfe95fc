/*
 * Loads named keys from a text file with one name = hex pair per line and hands them out as bytes.
 * LoadFromSetting takes the path from an environment variable and passes it to LoadFromPath, which
 * reads the file into memory and has Parse accept all of it or nothing. Values are kept as hex
 * text and decoded on each Bytes call.
 */
#include "ZovKVTOdxReader/ZovODXKeyFile.h"

#include <cstdlib>
#include <unistd.h>

#include <cryptopp/misc.h>

#include "ZovODXDecryptor.h"
#include "ZovKVTOdxReader/ZovODXKeySettings.h"

namespace {

// Far above any set of RSA keys in hex; a larger file is not a key file.
constexpr size_t kMaxKeyFileSize = 64 * 1024;

void Wipe(std::string& s) {
    if (!s.empty()) CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(s.data()), s.size());
    s.clear();
}

// Strips the carriage return too, because Parse splits at the line feed only and would otherwise
// keep it in the value of a CRLF file.
std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

CZovODXKeyFile::~CZovODXKeyFile() {
    for (auto& entry : m_entries) Wipe(entry.second);
}

std::optional<CZovODXKeyFile> CZovODXKeyFile::LoadFromSetting() {
    const char* path = std::getenv(ZovOdxKeys::kKeyFileVariable);
    if (path == nullptr || *path == '\0') return std::nullopt;
    return LoadFromPath(path);
}

std::optional<CZovODXKeyFile> CZovODXKeyFile::LoadFromPath(const std::string& path) {
    const int file = CZovODXDecryptor::OpenInputFile(path);
    if (file < 0) return std::nullopt;
    // One byte more than the limit tells a full file from one that is too large: 65536 bytes are
    // still parsed, while a larger file fills all 65537 and is refused.
    std::string text(kMaxKeyFileSize + 1, '\0');
    size_t size = 0;
    // Catching here lets the close and the wipe below run after a failed read as well.
    try {
        size = CZovODXDecryptor::ReadFully(file, text.data(), text.size());
    } catch (...) {
        size = text.size();  // unreadable counts as unusable
    }
    ::close(file);
    std::optional<CZovODXKeyFile> result;
    if (size <= kMaxKeyFileSize) result = Parse(std::string_view(text.data(), size));
    Wipe(text);
    return result;
}

// A line without an equals sign, an empty name, a bad hex value or a repeated name rejects the
// whole file. Text with only blank and # lines gives an empty set, not none.
std::optional<CZovODXKeyFile> CZovODXKeyFile::Parse(std::string_view text) {
    CZovODXKeyFile keys;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        // The decoded bytes are dropped; this only checks the value, so that Bytes later finds no
        // malformed entry.
        if (name.empty() || !DecodeHex(value)) return std::nullopt;
        if (!keys.m_entries.emplace(std::string(name), std::string(value)).second) return std::nullopt;
    }
    return keys;
}

std::optional<CryptoPP::SecByteBlock> CZovODXKeyFile::Bytes(std::string_view name) const {
    const auto it = m_entries.find(name);
    if (it == m_entries.end()) return std::nullopt;
    return DecodeHex(it->second);
}

std::optional<CryptoPP::SecByteBlock> CZovODXKeyFile::DecodeHex(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    CryptoPP::SecByteBlock bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Two digits make one byte, high digit first: "1f" gives 1 * 16 + 15 = 31.
        bytes[i] = CryptoPP::byte(high * 16 + low);
    }
    return bytes;
}
