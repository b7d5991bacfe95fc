#include "Channel.h"

#include "AddressClaim.h"
#include "AddressTable.h"
#include "LibraryState.h"
#include "Trace.h"

#include "Zov/Platform/ThreadHelpers.h"

#include <thread>

namespace Zov::J1939 {

using namespace std::chrono_literals;

namespace {
// How long the nodes have to answer the request for address claimed that fills a net's table.
constexpr auto kTableFillTime = 1300ms;
}  // namespace

Channel::Channel(uint32_t handle) : handle_(handle), can_(std::make_unique<CZovCanDrvApi>()) { can_->LoadDriver(); }

Channel::~Channel() { Stop(); }

uint32_t Channel::SetReceiveFilters() {
    // Every 29-bit data frame; a block filter for the tester's own address would go here for a
    // source address below 254, but the channel starts without one.
    if (uint32_t r = can_->canDeleteFilterJ2534_2()) {
        Trace("\nZovJ1939.dll: canDeleteFilterJ2534_2 failed! erg = 0x%08X", r);
        return r;
    }
    if (uint32_t r = can_->canSetFilterMode(3)) {
        Trace("\nZovJ1939.dll: canSetFilterMode failed! erg = 0x%08X", r);
        return r;
    }
    if (uint32_t r = can_->canSetFilterJ2534_2(1, 0xC0000000u, 0, 0, 0x80000000u, 0, 0)) {
        Trace("\nZovJ1939.dll: canSetFilterJ2534_2 failed! erg = 0x%08X", r);
        return r;
    }
    if (uint32_t r = can_->canClearBuffer()) {
        Trace("\nZovJ1939.dll: canClearBuffer failed! erg = 0x%08X", r);
        return r;
    }
    return 0;
}

uint32_t Channel::Start(uint32_t net) {
    if (state_.load() == kRunning) return 0;
    table_ = AddressTable::OfNet(net);
    if (uint32_t r = can_->canOpen(net, 0, 1, 1000, 100)) {
        Trace("\nZovJ1939.dll: canOpen failed! erg = 0x%08X", r);
        return r;
    }
    if (uint32_t r = SetReceiveFilters()) return r;
    net_ = net;
    // A restarted receive side holds no address.
    GiveBackAddress(handle_);
    state_ = kRunning;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        state_ = kStopped;
        return kRxThreadStartError;
    }
    if (table_->Register(handle_)) {
        // The first user of the net asks every node for its address and gives them time to
        // answer: the receive thread fills the table meanwhile, so it is whole when the
        // connect returns.
        SendRequestForAddressClaimed(*this);
        std::this_thread::sleep_for(kTableFillTime);
    }
    return 0;
}

uint32_t Channel::Stop() {
    if (!thread_.joinable()) return 0;
    if (table_) AddressTable::Unregister(table_, net_, handle_);
    state_ = kStopRequested;
    can_->canBreakcanRead();
    thread_.join();
    state_ = kStopped;
    receiver_.DropAll();
    if (uint32_t r = can_->canClose()) {
        Trace("\nZovJ1939.dll: canClose failed! erg = 0x%08X", r);
        return r;
    }
    return 0;
}

uint32_t Channel::Send(CMSG* frames, int32_t count, bool write) {
    std::lock_guard lock(sendLock_);
    int32_t n = count;
    return write ? can_->canWrite(frames, &n) : can_->canSend(frames, &n);
}

void Channel::Deliver(const Header& header, const uint8_t* data, size_t length) {
    if (filters.Passes(header, data, length)) queue.AddMessage(header, data, length);
}

void Channel::Run() {
    Zov::Platform::SetCurrentThreadName("ZovJ1939Receive");
    CMSG frames[64];
    while (state_.load() == kRunning) {
        int32_t count = int32_t(std::size(frames));
        const uint32_t r = can_->canRead(frames, &count);
        for (int32_t i = 0; i < count && state_.load() == kRunning; ++i) Dispatch(frames[i]);
        if (r == kCanBusOff) {
            receiver_.DropAll();
            queue.Clear();
            queue.AddError(kCanBusOff);
            std::this_thread::sleep_for(10ms);
        }
    }
}

void Channel::Dispatch(const CMSG& frame) {
    if (!(frame.flags & Zov::CanDrv::kCanMsgExtended) || (frame.flags & Zov::CanDrv::kCanMsgRemote)) return;
    const Header header = HeaderOfId(frame.id);
    const bool echo = (frame.flags & Zov::CanDrv::kCanMsgEcho) != 0;
    const uint32_t group = header.pgn & 0x3FF00;
    if (group == kPgnTpCm || group == kPgnTpDt) {
        const OwnAddress own = OwnAddressOf(handle_);
        if (echo || (own.claimed && header.source == own.address)) return;
        const HandleConfig config = ConfigOf(handle_);
        if (group == kPgnTpCm)
            receiver_.OnConnectionManagement(*this, frame, header, own, config);
        else
            receiver_.OnDataTransfer(*this, frame, header, own, config);
        return;
    }
    if (group == kPgnAddressClaimed && header.destination == kGlobalAddress)
        OnAddressClaimed(*this, frame, header);
    else if (group == kPgnRequest)
        OnRequest(*this, frame, header);
    if (echo) return;  // this channel's own answers never reach its queue
    const OwnAddress own = OwnAddressOf(handle_);
    if (own.claimed && header.source == own.address) return;
    const HandleConfig config = ConfigOf(handle_);
    if (config.fastPacketRx == 1 && filters.Passes(header, nullptr, 0, true)) {
        receiver_.OnFastPacket(*this, frame, header);
        return;
    }
    Deliver(header, frame.data, frame.len);
}

}  // namespace Zov::J1939
