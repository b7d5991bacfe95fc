// The minimal raw CAN channel.

#include "RawCanChannel.h"

#include "PassThruCodes.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Zov::J2534;

namespace {

uint32_t BaudIndex(uint32_t bitRate) {
    for (uint32_t i = 0; i < 8; ++i)
        if (Zov::CanDrv::kBaudRates[i] == bitRate) return i;
    return 0xFFFFFFFF;
}

}  // namespace

uint32_t CZovRawCanChannel::Ioctl(uint32_t ioctlId, void* input, void*) {
    switch (ioctlId) {
        case kProtConfigNetBaudrate: {
            if (!input) return ERR_NULLPARAMETER;
            const auto* record = static_cast<const uint8_t*>(input);
            const uint32_t index = BaudIndex(Zov::Platform::LoadLE32(record + 4));
            if (index > 7) return ERR_INVALID_IOCTL_VALUE;
            if (uint32_t r = can_.canOpen(Zov::Platform::LoadLE32(record), 0, 0, 0, 0)) return r;
            return can_.canSetBaudrate(index);
        }
        case kProtConfigClearRxBuffer: return can_.canClearBuffer();
        case kProtConfigClearMsgFilters: return can_.canDeleteFilterJ2534_2();
        default: return ERR_NOT_SUPPORTED;
    }
}

uint32_t CZovRawCanChannel::WriteMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t) {
    std::vector<CMSG> frames;
    for (uint32_t i = 0; i < *count; ++i) {
        const PASSTHRU_MSG& m = msgs[i];
        if (m.DataSize < 4 || m.DataSize > 12) return ERR_INVALID_MSG;
        CMSG f{};
        f.id = Zov::Platform::LoadBE32(m.Data);
        f.len = uint8_t(m.DataSize - 4);
        f.flags = (m.TxFlags & kCan29BitId) ? Zov::CanDrv::kCanMsgExtended : 0;
        std::memcpy(f.data, m.Data + 4, f.len);
        frames.push_back(f);
    }
    if (frames.empty()) return 0;
    int32_t n = int32_t(frames.size());
    const uint32_t result = can_.canSend(frames.data(), &n);
    *count = uint32_t(std::max(n, 0));
    return result;
}

uint32_t CZovRawCanChannel::ReadMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    if (*count < 1 || *count > kMaxReadCount) return SAEJ2534_INVALID_MSG_SIZE;
    can_.canSetTimeout(0, int32_t(timeoutMs));
    std::vector<CMSG> frames(*count);
    int32_t n = int32_t(frames.size());
    const uint32_t result = can_.canRead(frames.data(), &n);
    *count = 0;
    if (result == KVADRALIB_RX_TIMEOUT) return timeoutMs ? ERR_TIMEOUT : ERR_BUFFER_EMPTY;
    for (int32_t i = 0; i < n; ++i) {
        PASSTHRU_MSG& m = msgs[i];
        const CMSG& f = frames[size_t(i)];
        m.ProtocolID = protocolId_;
        m.RxStatus = (f.flags & Zov::CanDrv::kCanMsgExtended) ? kCan29BitId : 0;
        m.TxFlags = 0;
        m.Timestamp = f.time * 100;  // the driver counts 100 us
        Zov::Platform::StoreBE32(m.Data, f.id);
        std::memcpy(m.Data + 4, f.data, std::min<uint8_t>(f.len, 8));
        m.DataSize = m.ExtraDataIndex = 4u + std::min<uint8_t>(f.len, 8);
    }
    *count = uint32_t(std::max(n, 0));
    return result;
}

uint32_t CZovRawCanChannel::StartMsgFilter(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                           PASSTHRU_MSG*, uint32_t* filterId) {
    if (!filterId) return ERR_NULLPARAMETER;
    if (mask->DataSize < 4 || pattern->DataSize < 4) return ERR_INVALID_MSG;
    if (uint32_t r = can_.canSetFilterMode(Zov::CanDrv::kFilterModeMask)) return r;
    const uint32_t mode = filterType == 1 ? 1 : 0;  // pass, else block
    if (uint32_t r = can_.canSetFilterJ2534_2(mode, Zov::Platform::LoadBE32(mask->Data), 0, 0,
                                              Zov::Platform::LoadBE32(pattern->Data), 0, 0))
        return r;
    *filterId = nextFilter_++;
    return 0;
}

// The driver removes its mask filters only all at once.
uint32_t CZovRawCanChannel::StopMsgFilter(uint32_t) { return can_.canDeleteFilterJ2534_2(); }
