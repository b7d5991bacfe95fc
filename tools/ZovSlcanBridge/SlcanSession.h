#pragma once
// One SLCAN client served as a node of a virtual CAN net: commands and frames from the client
// are answered and sent onto the net; frames of the net go to the client while the channel is
// open.
//
// Only the thread in Run writes to the client, and never blocks doing so: frames of the net are
// queued up to a limit and discarded (counted, and reported by "F") beyond it, and a client
// that takes no byte for the stall limit is dropped, so that a stuck reader can hold up neither
// the net nor the end of the program.

#include "Zov/CanDrv/Slcan.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Zov::CanDrv {

struct SlcanSessionOptions {
    // A socket client ends with its connection. On a pseudo-terminal clients come and go: a
    // hang-up drops the unfinished line and what was queued for the client, and the channel
    // stays as it was, as on a serial adapter that stays powered.
    bool terminal = false;
    std::string terminalPath;  // the terminal's client side, to clear what a hung-up client left
    std::chrono::milliseconds stallLimit{3000};
    size_t maxQueuedBytes = 64 * 1024;
};

class SlcanSession {
public:
    // `fd`: a connected stream (socket or pseudo-terminal master), not owned; made non-blocking.
    SlcanSession(uint32_t net, int fd, SlcanSessionOptions options);
    ~SlcanSession();
    SlcanSession(const SlcanSession&) = delete;
    SlcanSession& operator=(const SlcanSession&) = delete;

    // Serves until `stop` is set (checked at least every 100 ms) or, on a socket, until the
    // client goes away or is dropped.
    void Run(const std::atomic<bool>& stop);
    // Frames of the net that the client never got (queue full, stalled or hung up).
    uint64_t FramesDiscarded() const { return discarded_.load(); }

private:
    enum class Input { Ok, Closed, HungUp };
    Input ReadClient();
    bool FlushQueue();  // false when the client cannot be written to any more
    void HangUp();
    void DiscardQueue();
    void HandleLine(const std::string& line);
    std::string StatusAnswer();
    bool OpenChannel(bool listenOnly);
    void CloseChannel();
    void ForwardFromNet();
    void Answer(std::string_view bytes);
    void Wake();
    void DrainWake();

    const uint32_t net_;
    const int fd_;
    const SlcanSessionOptions options_;
    int wakeFd_ = -1;  // eventfd: the forwarder has queued frames
    // The rate a client set with "S<n>". Without one the node joins at the net's own rate (the
    // rate its first user set, 250 kbit/s on a net nobody set), so that a client that never
    // sends "S" sees the net's frames and does not change the rate of the other nodes.
    std::optional<uint32_t> baud_;
    std::atomic<bool> timeStamps_{false};
    bool listenOnly_ = false;
    int32_t handle_ = 0;  // open channel: the node's driver handle
    std::atomic<bool> forwarding_{false};
    std::thread forwarder_;
    Slcan::LineReader reader_;

    std::mutex queueMutex_;  // guards the fields below
    std::string queue_;      // bytes for the client, in order
    bool hungUp_ = false;    // no reader on the terminal: frames are discarded
    bool overrun_ = false;   // frames discarded since the last "F"
    bool midLine_ = false;   // the client has the start of a line whose rest is queued

    std::atomic<uint64_t> discarded_{0};
};

}  // namespace Zov::CanDrv
