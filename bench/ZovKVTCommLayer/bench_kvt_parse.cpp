// Parse throughput of the message protocol on one core: a connection reading a client stream of
// typical service requests (with pings, traces and session messages between them) in receives of
// 8192 bytes, and a client decoding a stream of typical responses.
#include <Zov/KVT/CommLayer/KVTComProtocoll.h>
#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/Socket/SocketErrors.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Zov::KVT::CommLayer;

// Takes one draw from the caller's generator per byte and keeps its low 8 bits. The generator is
// passed by reference, so the length asked for here also shifts every later draw of the stream
// being built.
std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = uint8_t(random());
    return b;
}

// The message count is kept beside the bytes because the rate counters need it and the encoded
// bytes alone do not tell it.
struct Stream {
    std::vector<uint8_t> bytes;
    int64_t messages = 0;
};

// About 1 MiB of client messages: mostly service requests of one to three services with a few
// short PDUs each, and pings, traces and diagnostic starts between them.
Stream ClientStream() {
    // A fixed seed: the output of mt19937 is laid down by the C++ standard, so each run parses the
    // same mix of messages and results can be compared.
    std::mt19937 random(42);
    Stream s;
    // Appends one encoded message and counts it in the same step, so that bytes and messages
    // cannot drift apart.
    auto add = [&s](const std::vector<uint8_t>& m) {
        s.bytes.insert(s.bytes.end(), m.begin(), m.end());
        ++s.messages;
    };
    // The size is tested only between messages, so the stream ends on a message boundary, at or a
    // little past 1 MiB.
    while (s.bytes.size() < (1u << 20)) {
        // Of the ten values, 0 to 6 give a service request, 7 a ping, 8 a trace and 9 a diagnostic
        // start.
        const unsigned kind = random() % 10;
        if (kind < 7) {
            ServiceCountMessage count;
            // The count n is drawn once in the initializer, not on each pass: random() % 3 gives 0
            // to 2, so a message carries one to three services.
            for (unsigned i = 0, n = 1 + random() % 3; i < n; ++i) {
                StdServiceExMessage service;
                service.isEx = true;
                service.serviceId = 1000 + random() % 100;
                service.flags = 0x04;
                service.repeatCount = 1;
                for (unsigned u = 0, units = 2 + random() % 3; u < units; ++u)
                    service.data.push_back({int64_t(u), 0, RandomBytes(random, 2 + random() % 15)});
                count.items.push_back(std::move(service));
            }
            add(Encode(kClientToServer, count));
        } else if (kind == 7) {
            add(EncodeIdOnly(kClientToServer, MessageId::Ping));
        } else if (kind == 8) {
            add(Encode(kClientToServer, TraceMessage{u"Runtime: service 0x22 F1 90 answered in 12 ms"}));
        } else {
            StartDiagMessage diag;
            diag.value = 1;
            diag.data.push_back({1, 0, {0x10, 0x03}});
            add(Encode(kClientToServer, diag));
        }
    }
    return s;
}

// Server side counterpart of ClientStream with its own seed: each response has two to seven units
// of 1 to 16 bytes, and whole messages are added until 1 MiB is reached.
Stream ResponseStream() {
    std::mt19937 random(7);
    Stream s;
    while (s.bytes.size() < (1u << 20)) {
        StdResponseMessage r;
        r.responseId = random() % 1000;
        r.timestamp = random();
        for (unsigned u = 0, units = 2 + random() % 6; u < units; ++u)
            r.units.push_back({int64_t(u), RandomBytes(random, 1 + random() % 16), {}});
        // Set after the loop, so that the count field agrees with the units really added.
        r.unitCount = int64_t(r.units.size());
        const auto m = Encode(kServerToClient, r, false);
        s.bytes.insert(s.bytes.end(), m.begin(), m.end());
        ++s.messages;
    }
    return s;
}

// A socket without a network: Receive serves slices of a byte vector and the other calls return
// fixed results. Send reports the full length as sent and drops the data, so an answer from the
// connection costs no system call.
class StreamSocket : public Zov::Socket::ISocketAsync {
public:
    // Borrowed, not owned: it must be set before the first Receive, and the vector must outlive
    // the socket's use.
    const std::vector<uint8_t>* stream = nullptr;
    size_t pos = 0;
    // The handler is dropped, so this socket never calls back; the benchmark loop calls OnReceive
    // itself.
    void SetEventHandler(Zov::Socket::ISocketEventHandler*) override {}
    int Create(unsigned int, int, long, const char16_t*) override { return 1; }
    void Close() override {}
    int Send(const void*, int length, int) override { return length; }
    int Receive(void* buffer, int length, int) override {
        // The last slice is shorter: with 10000 bytes and a buffer of 8192, the calls return 8192,
        // then 1808, then 0.
        const size_t n = std::min(stream->size() - pos, size_t(length));
        std::memcpy(buffer, stream->data() + pos, n);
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

// Keeps a plain pointer to the newest socket so that the benchmark can reach it behind the
// connection; the factory itself never deletes it.
class OneSocketFactory : public Zov::KVT::Communication::ISocketFactory {
public:
    StreamSocket* last = nullptr;
    Zov::Socket::ISocketAsync* CreateSocketAsync() override { return last = new StreamSocket; }
};

// Counts what it is handed, so the records are really built and consumed.
class CountingConnection : public KVTComProtocoll {
public:
    using KVTComProtocoll::KVTComProtocoll;
    int64_t handled = 0;
    int64_t units = 0;
    void fn_OnServiceCountMessage(ServiceCountMessage m) override {
        ++handled;
        for (const auto& s : m.items) units += int64_t(s.data.size());
    }
    // Adds the data entries as well, so handled is a total of work seen and not a count of
    // messages.
    void fn_OnStartDiagMessage(StartDiagMessage m) override { handled += 1 + int64_t(m.data.size()); }
    void fn_OnTraceMessage(TraceMessage m) override { handled += m.text.empty() ? 0 : 1; }
    void OnPing(const PingMessage&) override { ++handled; }
};

void BM_ServerParsesClientStream(benchmark::State& state) {
    const Stream stream = ClientStream();
    OneSocketFactory factory;
    CountingConnection connection(&factory);
    // The connection has to request its socket while it is constructed, since last is null until
    // CreateSocketAsync runs and is dereferenced next.
    StreamSocket* socket = factory.last;
    socket->stream = &stream.bytes;
    for (auto _ : state) {
        // Rewinds the stream but keeps the connection. This works because the stream ends on a
        // message boundary, so no partial message is left before the first byte comes again.
        socket->pos = 0;
        while (socket->pos < stream.bytes.size()) connection.OnReceive(0);
    }
    benchmark::DoNotOptimize(connection.handled);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes.size()));
    state.counters["messages/s"] =
        benchmark::Counter(double(stream.messages) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ServerParsesClientStream)->Unit(benchmark::kMillisecond);

void BM_ClientDecodesResponses(benchmark::State& state) {
    const Stream stream = ResponseStream();
    int64_t units = 0;
    for (auto _ : state) {
        // Built inside the timed loop, so its construction is part of the figure, once per pass
        // over the stream.
        const MessageDecoder decoder(stream.bytes, kServerToClient);
        for (size_t at = 0; at < stream.bytes.size();) {
            // A new record for each message, so the allocation and release of its units are timed
            // too.
            StdResponseMessage r;
            const ReadResult result = decoder.Decode(at, r);
            if (result.status != ReadStatus::Complete) break;
            units += int64_t(r.units.size());
            // The end of one message is the offset of the next; without this step the loop would
            // decode the same message for ever.
            at = result.end;
        }
    }
    benchmark::DoNotOptimize(units);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes.size()));
    state.counters["messages/s"] =
        benchmark::Counter(double(stream.messages) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClientDecodesResponses)->Unit(benchmark::kMillisecond);

}  // namespace
