#pragma once
// One SLCAN client served as a node of a virtual CAN net: commands and frames from the client
// are answered and sent onto the net; frames of the net go to the client while the channel is
// open.

#include "Zov/CanDrv/Slcan.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Zov::CanDrv {

class SlcanSession {
public:
    // `fd`: a connected stream (socket or pseudo-terminal master), not owned.
    SlcanSession(uint32_t net, int fd) : net_(net), fd_(fd) {}
    ~SlcanSession();
    // Serves until the client goes away or `stop` is set (checked at least every 100 ms).
    void Run(const std::atomic<bool>& stop);

private:
    void HandleLine(const std::string& line);
    bool OpenChannel(bool listenOnly);
    void CloseChannel();
    void ForwardFromNet();
    void Write(std::string_view bytes);

    const uint32_t net_;
    const int fd_;
    uint32_t baud_ = kDefaultBaudIndex;
    bool timeStamps_ = false;
    bool listenOnly_ = false;
    int32_t handle_ = 0;  // open channel: the node's driver handle
    std::atomic<bool> forwarding_{false};
    std::thread forwarder_;
    std::mutex writeMutex_;
    std::atomic<bool> broken_{false};  // the client cannot be written to any more
    Slcan::LineReader reader_;
};

}  // namespace Zov::CanDrv
