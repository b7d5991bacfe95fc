#pragma once
// A CAN trace logger: raw CAN channels of its own on the pass-through library, read on its
// own thread; the frames, sorted by time across the channels, go into an ASC or LOG file.

#include "TraceFormat.h"
#include "WorkerThread.h"

#include <Zov/PassThruBinding/Zov00132Api.h>

#include "Zov/Platform/Files.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Zov::File1 {

struct TraceLoggerOptions {
    TraceFormat format = TraceFormat::Asc;
    bool absoluteTimes = false;
    bool addDate = false;   // date and time appended to the file name
    bool append = false;    // an existing file is continued
    std::string banner;     // UTF-8
    std::string comment;    // UTF-8
    std::string path;       // without the extension
};

struct TraceChannelEntry {
    uint32_t net = 0;
    uint32_t baudRate = 0;
    uint32_t protocolId = 0;
};

class TraceLogger : public WorkerThread {
public:
    // `passThruFolder`: where the pass-through library is looked for first (MakeNetBinding).
    explicit TraceLogger(std::filesystem::path passThruFolder = {}) : passThruFolder_(std::move(passThruFolder)) {}
    ~TraceLogger() override;

    // Creates the file and writes its header (or, appending, a trigger block's start).
    // False when the file cannot be created or its start not written: a file this call made is
    // removed again, one it continues keeps its earlier content.
    bool Open(const TraceLoggerOptions& options);
    // Connects a raw CAN channel for the entry (net, baud rate, echo of frames sent) and sets
    // its receive filter open for every frame, so frames count from the start's answer on.
    void AddChannel(const TraceChannelEntry& entry);
    // Flushes every queued frame and closes the file (ASC: end of the trigger block). False when
    // a write or the close failed since the file was opened: rows were lost.
    bool Close();

    // The file's full name, once open.
    const std::string& FileName() const { return fileName_; }

protected:
    void Run() override;

private:
    // Frames read from one channel per pass at most.
    static constexpr uint32_t kFramesPerPass = 20;

    struct Binding {
        std::unique_ptr<CZov00132Api> api;
        TraceChannelEntry entry;
        uint32_t channelNumber = 0;
        uint64_t framesRead = 0;
        double lastTime = 0;
    };

    void SendAddressClaimRequest(const TraceChannelEntry& entry);
    // Reads up to 20 frames of one channel; the number read.
    uint32_t Poll(Binding& binding);
    // Queues a frame read (writing rows when the queue is full), then counts it.
    void Queue(TraceFrame frame);
    // Every frame stamped before `stamp` has been queued: rows up to it may go out.
    void Settle(uint64_t stamp);
    // The frames of a full queue that no unread frame can precede. Called with lock_ held.
    void FlushSettled();
    // Writes the first `count` queued frames. Called with lock_ held.
    void Flush(size_t count);
    // Writes `text` whole or not at all: a write that fails takes back what part of it reached
    // the file, and from then on nothing more is written (a row after lost ones would pass for a
    // trace without a gap). Called with lock_ held, or before the thread runs.
    bool WriteWhole(std::string_view text);
    // Seconds from the start of the measurement to a time stamp (100 us units), 0 before it.
    double SinceStart(uint64_t stamp) const;

    const std::filesystem::path passThruFolder_;
    TraceLoggerOptions options_;
    std::vector<Binding> bindings_;  // touched by the thread only while it runs
    std::vector<PASSTHRU_MSG> readBuffer_ = std::vector<PASSTHRU_MSG>(kFramesPerPass);

    // Start of the measurement on the driver's clock (100 us units, widened to 64 bits): every
    // frame of every channel is timed against it. Set by Open, before any channel connects.
    uint64_t startStamp_ = 0;

    std::mutex lock_;  // guards what follows: the thread queues, a stop flushes
    Zov::Platform::File file_;
    bool writeFailed_ = false;       // since the file was opened
    std::string fileName_;
    std::vector<TraceFrame> queue_;  // sorted by absolute time
    double settledTime_ = 0;         // frames before it are all queued
    uint32_t rowCounter_ = 1;        // frames read since the file opened, plus 1: the LOG rows' number
    bool rowWritten_ = false;        // the first ASC row has a relative time of 0
    double lastWrittenTime_ = 0;     // ASC relative times
};

}  // namespace Zov::File1
