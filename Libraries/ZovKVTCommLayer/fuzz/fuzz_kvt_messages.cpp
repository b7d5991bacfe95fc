// Feeds arbitrary bytes to a protocol connection as a client stream, in fragments whose sizes the
// input chooses, and to every decoder in both byte orders. Nothing may crash, hang, read outside
// the input or allocate beyond the message limit.
#include <Zov/KVT/CommLayer/KVTComProtocoll.h>
#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/Socket/SocketErrors.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace Zov::KVT::CommLayer;

constexpr size_t kFuzzMaxMessageSize = 64 * 1024;

// Hands the stream out in fragments.
class FragmentSocket : public Zov::Socket::ISocketAsync {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    size_t fragment = 1;

    void SetEventHandler(Zov::Socket::ISocketEventHandler*) override {}
    int Create(unsigned int, int, long, const char16_t*) override { return 1; }
    void Close() override { pos = size; }
    int Send(const void*, int length, int) override { return length; }
    int Receive(void* buffer, int length, int) override {
        const size_t n = std::min({size - pos, size_t(length), fragment});
        if (n) std::memcpy(buffer, data + pos, n);
        pos += n;
        return int(n);
    }
    int AsyncSelect(long) override { return 1; }
    int Accept(ISocketAsync*, sockaddr*, int*) override { return 0; }
    int Listen(int) override { return 0; }
    int Attach(unsigned int, long) override { return 0; }
    unsigned int Detach() override { return Zov::Socket::INVALID_SOCKET; }
    int SetSockOpt(int, const void*, int, int) override { return 1; }
    int IOCtl(long, unsigned long*) override { return 1; }
};

class Factory : public Zov::KVT::Communication::ISocketFactory {
public:
    FragmentSocket* last = nullptr;
    Zov::Socket::ISocketAsync* CreateSocketAsync() override { return last = new FragmentSocket; }
};

// Answers what the runtime answers, so the writers run too.
class EchoConnection : public KVTComProtocoll {
public:
    using KVTComProtocoll::KVTComProtocoll;
    void OnPing(const PingMessage&) override { SendPongMessage(); }
    void fn_OnServiceCountMessage(ServiceCountMessage m) override {
        for (const StdServiceExMessage& s : m.items) {
            StdResponseMessage r;
            r.responseId = s.serviceId;
            for (const DataMessage& d : s.data) r.units.push_back({d.value, d.bytes, d.bytes});
            r.unitCount = int64_t(r.units.size());
            fn_SendStdResponseMessage(r, (s.flags & 0x80) != 0);
        }
    }
    void OnOdxStructureMessage(const OdxStructureMessage& m) override { SendOdxStructureMessage(m); }
    void OnLoadFileMessage(const LoadFileMessage& m) override { SendLoadFileMessage(m); }
};

template <class Record>
void DecodeAll(const MessageDecoder& decoder, size_t size) {
    for (size_t at = 0; at < size; at += 8) {
        Record record{};
        decoder.Decode(at, record);
    }
}

void DecodeEverything(const uint8_t* data, size_t size, ByteOrder order) {
    const MessageDecoder decoder(std::span<const uint8_t>(data, size), order, kFuzzMaxMessageSize);
    const size_t limit = std::min<size_t>(size, 512);
    DecodeAll<ServiceCountMessage>(decoder, limit);
    DecodeAll<StdServiceExMessage>(decoder, limit);
    DecodeAll<StartDiagMessage>(decoder, limit);
    DecodeAll<QueryEcuVariantMessage>(decoder, limit);
    DecodeAll<StdResponseMessage>(decoder, limit);
    DecodeAll<OdxStructureMessage>(decoder, limit);
    DecodeAll<TraceMessage>(decoder, limit);
    DecodeAll<RequestKVT_DCMessage>(decoder, limit);
    DecodeAll<IdentityResponseMessage>(decoder, limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the fragment size; the rest is the stream.
    const size_t fragment = size_t(data[0]) * 37 % 8192 + 1;
    ++data;
    --size;

    Factory factory;
    EchoConnection connection(&factory);
    connection.SetMaxMessageSize(kFuzzMaxMessageSize);
    connection.SetSocketStatus(KVTComProtocoll::eSocketAccepted);
    FragmentSocket* socket = factory.last;
    socket->data = data;
    socket->size = size;
    socket->fragment = fragment;
    // Each notification reads one fragment; a closed socket ends the stream early.
    while (socket->pos < socket->size) connection.OnReceive(0);
    connection.OnReceive(0);
    connection.OnClose(0);

    DecodeEverything(data, size, ByteOrder::BigEndian);
    DecodeEverything(data, size, ByteOrder::LittleEndian);
    return 0;
}
