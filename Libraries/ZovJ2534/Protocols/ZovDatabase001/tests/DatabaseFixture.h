#pragma once
// The database protocol library loaded as the layer loads it, over the SQLite ODBC driver,
// with SQLite database files in a temporary folder.

#include "Zov/TestSupport/HostLibraryTest.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DatabaseTest {

using Bytes = std::vector<uint8_t>;

using Piece = Zov::TestSupport::ResponsePiece;

struct Answer {
    uint32_t result = 0;
    Bytes response;  // the bytes the library wrote into the response area, by its length
    bool untouched = false;  // neither the response area nor its length was written
};

class DatabaseFixture : public Zov::TestSupport::HostLibraryTest {
protected:
    static constexpr uint32_t kHandle = 3;

    DatabaseFixture() : HostLibraryTest(ZOVDB001_LIBRARY, "zovdb001", kProtMaxHandle) {}
    void SetUp() override;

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
};

Bytes Utf16Request(uint32_t command, const std::u16string& text);
uint32_t U32(const Bytes& b, size_t at = 0);

}  // namespace DatabaseTest
