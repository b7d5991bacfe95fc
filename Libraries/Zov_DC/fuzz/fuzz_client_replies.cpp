// The client's reading of the runtime's (and the broker's) replies: whatever a peer sends, every
// exchange ends in its answer or a client exception, never a crash, a hang or an allocation the
// bytes cannot justify.
//
// Input: a byte choosing the exchange, a byte bounding how many bytes one receive returns (the
// reply arrives in pieces of 1 to 256 bytes), then the bytes the peer sends.

#include <Zov_DC/Client/CommunicationChannel.h>
#include <Zov_DC/Client/Exceptions.h>

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace Zov::DC;

// A connected peer that sends the input and then closes; what the client sends is dropped.
class CReplaySocket : public Zov::Socket::ISocket {
public:
    CReplaySocket(const uint8_t* data, size_t size, size_t piece) : m_data(data), m_size(size), m_piece(piece) {}
    int Create(unsigned, int, const char16_t*) override { return 1; }
    void Close() override { m_closed = true; }
    int Bind(unsigned, const char16_t*) override { return 1; }
    int Connect(const char16_t*, unsigned, int) override { return 1; }
    int SetSockOpt(int, const void*, int, int) override { return 0; }
    int GetSockOpt(int, void*, int*, int) override { return 0; }
    int Send(const void*, int length, int, int) override { return m_closed ? -1 : length; }
    int Receive(void* buffer, int length, int, int) override {
        if (m_closed || length <= 0) return -1;
        const size_t n = std::min({m_size - m_at, size_t(length), m_piece});
        if (n == 0) return 0;  // the peer closed the connection
        std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return int(n);
    }
    int ReceiveForceLength(void* buffer, int length, int flags, int timeout) override {
        int got = 0;
        while (got < length) {
            const int n = Receive(static_cast<uint8_t*>(buffer) + got, length - got, flags, timeout);
            if (n <= 0) return got;
            got += n;
        }
        return got;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_piece;
    size_t m_at = 0;
    bool m_closed = false;
};

class CReplayFactory : public ISocketFactory {
public:
    CReplayFactory(const uint8_t* data, size_t size, size_t piece) : m_data(data), m_size(size), m_piece(piece) {}
    std::unique_ptr<Zov::Socket::ISocket> CreateSocket() override {
        return std::make_unique<CReplaySocket>(m_data, m_size, m_piece);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_piece;
};

class CCollector : public IStructureCollector {
public:
    void AddEntry(const CMessageOdxStructure*) override {}
};

CMessageStandardServiceEx Service(int64_t flags) {
    CMessageStandardServiceEx s;
    s.serviceId = 7;
    s.flags = flags;
    s.data.emplace_back(1, u"01");
    return s;
}

void RunExchange(uint8_t which, CCommunicationChannel& channel) {
    switch (which % 16) {
        case 0: channel.ReceiveSessionStart(); break;
        case 1: { CMessageStartDiagSessionEx m; channel.StartDiagSessionEx(&m); break; }
        case 2: { CMessageRequestOdxStructure m; channel.RequestOdxStructure(&m); break; }
        case 3: channel.ReceiveOdxStructureCount(false); break;
        case 4: {
            CMessageServiceCount m;
            m.services = {Service(0x04), Service(0x08)};
            CCollector collector;
            channel.SendServiceCount(&m, &collector);
            break;
        }
        case 5: channel.ReceiveStdResponse(false); break;
        case 6: { int64_t count = 8; channel.ReceiveDataUnit(count); break; }
        case 7: channel.ReceiveError(false); break;
        case 8: { CMessageServiceStopCyclic m; channel.ServiceStopCyclic(&m); break; }
        case 9: { CMessageSuggestOdxStructure m; channel.SuggestOdxStructure(&m); break; }
        case 10: { CMessageLoadFile m; m.text = u"project.dcp"; channel.LoadFile(&m); break; }
        case 11: { CMessageRequestKVT_DC m; m.customerCode = 1; m.version = u"1.0"; channel.RequestKVT_DC(&m); break; }
        case 12: { CMessagePing m; channel.Ping(&m); break; }
        case 13: { CMessageQueryECUVariant m; m.service = Service(0x04); channel.QueryECUVariant(&m); break; }
        case 14: { CMessageGenerateTexttableMapping m; channel.GenerateTexttableMapping(&m); break; }
        case 15: { CMessageStopDiagSession m; channel.StopDiagSession(&m); break; }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A text's buffer is made as long as its announced count (up to the longest message allowed)
    // before its bytes are read: a lower limit keeps each run fast and reaches the same checks.
    static const bool limited = setenv("ZOV_KVT_MAX_MESSAGE_BYTES", "65536", 1) == 0;
    (void)limited;
    if (size < 2) return 0;
    const uint8_t which = data[0];
    const size_t piece = size_t(data[1]) + 1;
    CReplayFactory factory(data + 2, size - 2, piece);
    CCommunicationChannel channel;
    channel.UseSocketFactory(&factory, true);
    // Two exchanges on one connection: the second must not read out of step after the first.
    for (uint8_t exchange : {which, uint8_t(which >> 4)}) {
        try {
            RunExchange(exchange, channel);
        } catch (const CExceptionGeneric&) {
            // a clear failure of the exchange: the expected outcome of most inputs
        }
    }
    return 0;
}
