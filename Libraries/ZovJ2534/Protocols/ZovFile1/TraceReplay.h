#pragma once
// A trace replay worker: sends the rows of a LOG trace (or of a candump log) onto up to three
// CAN channels of the pass-through library, each frame at its recorded time relative to the
// first row. At its end it traces how many rows it sent and which it could not.

#include "WorkerThread.h"

#include <Zov/PassThruBinding/Zov00132Api.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace Zov::File1 {

struct ReplayEntry {
    uint32_t net = 0xFFFFFFFF;  // 0xFFFFFFFF: entry not used
    uint32_t baudRate = 0;
    uint32_t protocolId = 0;
};

// The virtual net that stands for `net` when a replay asks for virtual nets.
uint32_t VirtualNetOf(uint32_t net);

class TraceReplay : public WorkerThread {
public:
    ~TraceReplay() override;

    bool OpenFile(const std::string& path);
    // Connects a channel for each used entry; true when at least one is connected.
    bool Connect(const std::array<ReplayEntry, 3>& entries);

    // What the replay did with the file's rows so far.
    struct Counts {
        uint64_t sent = 0;
        uint64_t notWritten = 0;   // the channel refused the frame
        uint64_t unreadable = 0;   // lines meant as rows that could not be read
        uint64_t otherChannel = 0; // rows of a channel without a connected entry
        uint64_t firstUnreadableLine = 0;
    };
    Counts Done() const;

protected:
    void Run() override;

private:
    struct Binding {
        std::unique_ptr<CZov00132Api> api;
        std::unique_ptr<CZov00132Api> second;  // J1939 entries
    };
    void Report() const;

    std::string path_;
    std::ifstream file_;
    // Written by the replay thread only, read by anyone.
    std::atomic<uint64_t> sent_{0}, notWritten_{0}, unreadable_{0}, otherChannel_{0}, firstUnreadableLine_{0};
    std::array<Binding, 3> bindings_;
};

}  // namespace Zov::File1
