#pragma once
// The database protocol library loaded as the layer loads it, over the SQLite ODBC driver,
// with SQLite database files in a temporary folder.

#include "Zov/J2534/ProtocolLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace DatabaseTest {

using Bytes = std::vector<uint8_t>;

struct Library {
    PFN_PConfig config = nullptr;
    PFN_POnServiceRequest request = nullptr;
    PFN_POnServiceResponse response = nullptr;
    PFN_PClose close = nullptr;
    static const Library& Get();
};

// One piece read through POnServiceResponse: its data bytes and the trailing count, if any.
struct Piece {
    Bytes data;
    bool hasCount = false;
    uint32_t count = 0;
};

struct Answer {
    uint32_t result = 0;
    Bytes response;  // the bytes the library wrote into the response area, by its length
};

class DatabaseFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kHandle = 3;

    void SetUp() override;
    void TearDown() override;

    // Runs SQL on `file` (in the temporary folder) with the SQLite library directly.
    void Sql(const std::string& file, const std::string& sql);
    // PConfig 0x20002 with the engine's own connection record.
    uint32_t Connect(const std::string& file, const std::u16string& user = u"", const std::u16string& password = u"",
                     uint32_t handle = kHandle);
    Answer Request(uint32_t command, const std::u16string& text, uint32_t handle = kHandle);
    Answer RequestBytes(const Bytes& request, uint32_t handle = kHandle);
    Piece ReadPiece(uint32_t handle = kHandle);
    // Reads pieces until one without a count and splits the answer at its zero units.
    std::vector<std::u16string> ReadTexts(uint32_t handle = kHandle);

    const Library& lib_ = Library::Get();
    std::filesystem::path folder_;
};

Bytes Utf16Request(uint32_t command, const std::u16string& text);
uint32_t U32(const Bytes& b, size_t at = 0);

}  // namespace DatabaseTest
