#pragma once
// The file protocol library on a private set of virtual CAN nets, a second node on a net, the
// requests of the trace, replay and bus-load services, and python-can as the outside tool.

#include "FileFixture.h"

#include "Zov/J2534/ZovCanDrvApi.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace FileTest {

struct Frame {
    uint32_t id = 0;
    bool extended = false;
    Bytes data;
    bool operator==(const Frame&) const = default;
};

class TraceFixture : public FileFixture {
protected:
    static constexpr uint32_t kBitRate = 500000;
    static constexpr uint32_t kBaudIndex = 2;

    void SetUp() override;
    void TearDown() override;

    // A node of its own on `net` (500 kbit/s, receive time-out `timeoutMs`).
    CZovCanDrvApi& Node(uint32_t net, int32_t timeoutMs = 200);
    static uint32_t Send(CZovCanDrvApi& node, const Frame& frame);
    // Frames received within `timeout` until `count` came; with their receive times in s.
    struct Received {
        Frame frame;
        double time = 0;
    };
    static std::vector<Received> Receive(CZovCanDrvApi& node, size_t count, std::chrono::milliseconds timeout);

    // Request of a logger start: service 0x100 (relative times), 0x102 or 0x103.
    struct LoggerStart {
        uint32_t service = 0x102;
        uint32_t addDate = 0, append = 0, format = 0, timeMode = 0;
        std::u16string banner, comment, name, folder;
        std::vector<std::array<uint32_t, 3>> entries;  // net, baud rate, protocol id
    };
    static Bytes StartRequest(const LoggerStart& s);
    static Bytes StopRequest(uint64_t key);
    // Starts a logger and answers its key (fails the test without one).
    uint64_t StartLogger(const LoggerStart& s);

    // Request of service 13 (exactly 2088 bytes after the id).
    static Bytes ReplayRequest(const std::u16string& name, const std::u16string& folder, uint32_t virtualFlag,
                               std::vector<std::array<uint32_t, 3>> entries);

    // Runs python3 (the system's, with python-can) on `script` and answers its standard output;
    // nullopt when it failed.
    std::optional<std::string> Python(const std::string& script, const std::vector<std::string>& arguments);

    std::string ReadText(const std::filesystem::path& file) const;

    std::vector<uint32_t> nets_;
    std::vector<std::unique_ptr<CZovCanDrvApi>> nodes_;
    std::string domain_;
};

}  // namespace FileTest
