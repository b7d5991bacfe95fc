#pragma once
// A trace replay worker: sends the rows of a LOG trace onto up to three CAN channels of the
// pass-through library, each frame at its recorded time relative to the first row. Lines that
// are no LOG rows are passed over.

#include "WorkerThread.h"

#include <Zov/PassThruBinding/Zov00132Api.h>

#include <array>
#include <cstdint>
#include <filesystem>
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
    // `passThruFolder`: where the pass-through library is looked for first (MakeNetBinding).
    explicit TraceReplay(std::filesystem::path passThruFolder = {}) : passThruFolder_(std::move(passThruFolder)) {}
    ~TraceReplay() override;

    bool OpenFile(const std::string& path);
    // Connects a channel for each used entry; true when at least one is connected.
    bool Connect(const std::array<ReplayEntry, 3>& entries);

protected:
    void Run() override;

private:
    struct Binding {
        std::unique_ptr<CZov00132Api> api;
        std::unique_ptr<CZov00132Api> second;  // J1939 entries
    };

    const std::filesystem::path passThruFolder_;
    std::ifstream file_;
    std::array<Binding, 3> bindings_;
};

}  // namespace Zov::File1
