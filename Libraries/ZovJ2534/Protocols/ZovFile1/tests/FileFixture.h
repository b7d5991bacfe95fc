#pragma once
// The file protocol library loaded as the layer loads it, and a temporary folder.

#include "Zov/TestSupport/HostLibraryTest.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace FileTest {

using Bytes = std::vector<uint8_t>;

using Piece = Zov::TestSupport::ResponsePiece;

struct Answer {
    uint32_t result = 0;
    Bytes response;  // the response area by the length the library set
};

class FileFixture : public Zov::TestSupport::HostLibraryTest {
protected:
    static constexpr uint32_t kChannel = 5;

    FileFixture() : HostLibraryTest(ZOVFILE1_LIBRARY, "zovfile1", kProtHandleTable - 1) {}

    // PConfig 0x20002 with the engine's own setup record.
    uint32_t Setup(const std::u16string& program, const std::u16string& arguments, const std::u16string& folder,
                   uint32_t consoleType = 0);
    Answer Call(const Bytes& request, uint32_t capacity = kProtResponseCapacity);
    // Points the settings registry (ZOV_REGISTRY) at the test's folder and sets the protocol
    // libraries' trace switch there, which the library reads at its next PConfig. False when it
    // cannot be written.
    bool SetLibraryTraceSwitch(uint32_t value);
    // The response area of a request made by a user other than the superuser: run as the user
    // nobody (in a child process) when this test runs as the superuser, who may read and write
    // everything, else as this user. The test folder is opened to that user for the purpose.
    Bytes CallAsOrdinaryUser(const Bytes& request);
    // The response area of a request made in a child process of this test (which ends without
    // the exit handlers, its leak check among them).
    Bytes CallInChildProcess(const Bytes& request);
    static bool RunsAsSuperuser();
    static constexpr unsigned kNobody = 65534;
    Piece ReadPiece() { return ReadPieceOf(kChannel); }
    // Reads pieces until one without a count.
    Bytes ReadAnswer() { return ReadAnswerOf(kChannel); }

private:
    Bytes CallInChild(const Bytes& request, bool asNobody);
};

// Request builders: the service id, then u32 fields, then a UTF-16 text with its zero unit.
Bytes Request(uint32_t service, std::initializer_list<uint32_t> fields = {});
Bytes RequestWithText(uint32_t service, std::initializer_list<uint32_t> fields, const std::u16string& text);
std::vector<uint32_t> Words(const Bytes& b);
// The path written the Windows way: every '/' as '\\'.
std::u16string WindowsPath(std::u16string path);

}  // namespace FileTest

namespace FileTest {

// Requests of the file services in their fixed layouts.
struct FileRequests {
    // id, u32 handle, UTF-16 format zero-terminated in bytes 8 to 263, value data from 264.
    static Bytes Formatted(uint32_t id, uint32_t handle, const std::u16string& format, const Bytes& values = {});
    // id, u32 mode, UTF-16 path.
    static Bytes Open(uint32_t mode, const std::u16string& path);
    // id, u32 handle, UTF-16 read format.
    static Bytes Read(uint32_t handle, const std::u16string& format);
};

}  // namespace FileTest
