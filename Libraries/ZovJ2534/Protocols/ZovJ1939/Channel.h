#pragma once
// The channel object of a handle: a CAN driver access object of its own on which the receive
// thread reads the net, the receive queue, the filters and the transport sessions being
// received.

#include "FilterTable.h"
#include "J1939Config.h"
#include "J1939Defs.h"
#include "ReceiveQueue.h"
#include "TransportReceiver.h"

#include "Zov/J2534/ZovCanDrvApi.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace Zov::J1939 {

class AddressTable;

class Channel {
public:
    explicit Channel(uint32_t handle);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Starts the receive side on `net` (nothing when it runs already): 0 or the failure. The
    // net's first user also fills the net's address table before it returns.
    uint32_t Start(uint32_t net);
    // Ends the receive thread and closes the object's driver handle: 0 or the failure.
    uint32_t Stop();
    bool Running() const { return state_.load() == kRunning; }

    uint32_t Net() const { return net_; }
    IZovCanDrvApi& Can() { return *can_; }
    std::shared_ptr<AddressTable> Table() const { return table_; }
    uint32_t Handle() const { return handle_; }

    // Sends frames on the channel's own access object (answers of the protocol).
    uint32_t Send(CMSG* frames, int32_t count, bool write = false);

    // Passes a complete message through the filters into the queue.
    void Deliver(const Header& header, const uint8_t* data, size_t length);

    ReceiveQueue queue;
    FilterTable filters;

private:
    static constexpr int kStopped = 0, kRunning = 1, kStopRequested = 2, kStarting = 3;

    void Run();
    void Dispatch(const CMSG& frame);
    uint32_t SetReceiveFilters();

    const uint32_t handle_;
    std::unique_ptr<CZovCanDrvApi> can_;
    std::mutex sendLock_;
    uint32_t net_ = 0;
    std::shared_ptr<AddressTable> table_;
    TransportReceiver receiver_;
    std::thread thread_;
    std::atomic<int> state_{kStopped};
};

}  // namespace Zov::J1939
