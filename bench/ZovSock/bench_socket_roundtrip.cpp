// Round trips of a small message: a blocking client sends it, an event-driven echo server on its
// own thread (with its message loop) sends it back. Once over an in-process memory socket pair,
// once over a loopback TCP pair, and both in turns for their ratio, in the same run; beside them
// the cost of one blocking wake-up between two threads, the floor of such a round trip.
#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Platform/ThreadMessage.h>
#include <Zov/Socket/CAsyncMemSocket.h>
#include <Zov/Socket/CMemSocket.h>
#include <Zov/Socket/SocketErrors.h>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <string>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace Zov::Socket;
using Zov::KVT::Communication::CSocketMfcImpl;

namespace {

constexpr int kMessageSize = 32;

// Echo server: accepts every connection and sends back what arrives.
template <class Socket>
class EchoServer {
public:
    // Makes the listener on the server thread; returns its port (TCP: chosen by the system).
    explicit EchoServer(unsigned int port) {
        std::promise<unsigned int> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, port, &ready] {
            Zov::Platform::MessageLoop loop;
            m_loop = loop.Id();
            Listener listener{this};
            m_listener.SetEventHandler(&listener);
            if (m_listener.Create(port, SOCK_STREAM, FD_ACCEPT | FD_READ | FD_CLOSE, nullptr) != 1 ||
                m_listener.Listen(8) != 1) {
                ready.set_value(0);
                return;
            }
            ready.set_value(BoundPort(port));
            loop.Run();
            m_listener.Close();
            m_connections.clear();
        });
        m_port = started.get();
        if (m_port == 0) throw std::runtime_error("echo server did not start");
    }
    ~EchoServer() {
        Zov::Platform::PostQuitMessage(m_loop, 0);
        m_thread.join();
    }
    unsigned int Port() const { return m_port; }

private:
    struct Connection : ISocketEventHandler {
        Socket socket;
        void OnReceive(int) override {
            std::array<uint8_t, 4096> buffer;
            const int n = socket.Receive(buffer.data(), int(buffer.size()), 0);
            for (int sent = 0; sent < n;) {
                const int m = socket.Send(buffer.data() + sent, n - sent, 0);
                if (m <= 0) {
                    std::this_thread::yield();
                    continue;
                }
                sent += m;
            }
        }
    };
    struct Listener : ISocketEventHandler {
        EchoServer* server;
        explicit Listener(EchoServer* s) : server(s) {}
        void OnAccept(int) override {
            auto connection = std::make_unique<Connection>();
            connection->socket.SetEventHandler(connection.get());
            if (server->m_listener.Accept(&connection->socket, nullptr, nullptr) != 1) return;
            connection->socket.AsyncSelect(FD_READ | FD_CLOSE);
            server->m_connections.push_back(std::move(connection));
        }
    };

    unsigned int BoundPort(unsigned int requested) {
        if constexpr (std::is_same_v<Socket, CSocketMfcImpl>) {
            sockaddr_in local{};
            int length = sizeof local;
            m_listener.GetSockName(reinterpret_cast<sockaddr*>(&local), &length);
            return ntohs(local.sin_port);
        } else {
            return requested;
        }
    }

    Socket m_listener;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::atomic<Zov::Platform::ThreadId> m_loop{0};
    unsigned int m_port = 0;
    std::thread m_thread;
};

// Client ends of the two kinds of connection, each with its echo server.
struct MemoryClient {
    EchoServer<CAsyncMemSocket> server{43000};
    CMemSocket socket;
    bool connected = socket.Connect(u"localhost", server.Port(), 5) == 1;

    bool RoundTrip(std::array<uint8_t, kMessageSize>& message, std::array<uint8_t, kMessageSize>& answer) {
        ++message[0];
        return socket.Send(message.data(), kMessageSize, 0, 5) == kMessageSize &&
               socket.ReceiveForceLength(answer.data(), kMessageSize, 0, 5) == kMessageSize;
    }
};

struct TcpClient {
    EchoServer<CSocketMfcImpl> server{0};
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    bool connected = Connect();

    ~TcpClient() { close(fd); }
    bool Connect() {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(server.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    bool RoundTrip(std::array<uint8_t, kMessageSize>& message, std::array<uint8_t, kMessageSize>& answer) {
        ++message[0];
        bool ok = send(fd, message.data(), kMessageSize, MSG_NOSIGNAL) == kMessageSize;
        for (int got = 0; ok && got < kMessageSize;) {
            const ssize_t n = recv(fd, answer.data() + got, size_t(kMessageSize - got), 0);
            ok = n > 0;
            got += int(n);
        }
        return ok;
    }
};

template <class Client>
void RoundTrips(benchmark::State& state, const char* kind) {
    Client client;
    if (!client.connected) {
        state.SkipWithError((std::string(kind) + " connect failed").c_str());
        return;
    }
    std::array<uint8_t, kMessageSize> message{};
    std::array<uint8_t, kMessageSize> answer{};
    for (auto _ : state) {
        if (!client.RoundTrip(message, answer)) {
            state.SkipWithError((std::string(kind) + " round trip failed").c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["round_trips_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MemorySocketRoundTrip(benchmark::State& state) { RoundTrips<MemoryClient>(state, "memory"); }

void BM_TcpLoopbackRoundTrip(benchmark::State& state) { RoundTrips<TcpClient>(state, "tcp"); }

// Both kinds in turns of a few hundred round trips, so that a load on the machine that comes and
// goes weighs on both alike; the counters give each one's mean round trip and how many times
// faster the memory socket is (the goal: at least 5).
void BM_MemoryAgainstTcp(benchmark::State& state) {
    MemoryClient memory;
    TcpClient tcp;
    if (!memory.connected || !tcp.connected) {
        state.SkipWithError("connect failed");
        return;
    }
    constexpr int kTurn = 200;
    std::array<uint8_t, kMessageSize> message{};
    std::array<uint8_t, kMessageSize> answer{};
    std::chrono::nanoseconds memoryTime{0};
    std::chrono::nanoseconds tcpTime{0};
    auto timed = [&](auto& client, std::chrono::nanoseconds& total) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kTurn; ++i)
            if (!client.RoundTrip(message, answer)) return false;
        total += std::chrono::steady_clock::now() - start;
        return true;
    };
    for (auto _ : state) {
        if (!timed(memory, memoryTime) || !timed(tcp, tcpTime)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    const double trips = double(state.iterations()) * kTurn;
    if (trips == 0) return;
    const double memoryUs = double(memoryTime.count()) / trips / 1000;
    const double tcpUs = double(tcpTime.count()) / trips / 1000;
    state.counters["memory_us"] = memoryUs;
    state.counters["tcp_us"] = tcpUs;
    state.counters["tcp_over_memory"] = memoryUs > 0 ? tcpUs / memoryUs : 0;
    state.counters["goal"] = 5;
}

// The floor for any socket whose receiving thread sleeps between messages: one thread wakes a
// sleeping one through a condition variable and watches for its answer, as the memory socket's
// client does. No socket code; the figure to read the memory round trip against.
void BM_OneBlockingWakeUp(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable wake;
    bool request = false;
    bool stop = false;
    std::atomic<uint64_t> answers{0};
    std::thread server([&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return request || stop; });
            if (stop) return;
            request = false;
            answers.fetch_add(1, std::memory_order_release);
        }
    });
    uint64_t sent = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> guard(lock);
            request = true;
        }
        wake.notify_one();
        ++sent;
        while (answers.load(std::memory_order_acquire) != sent) std::this_thread::yield();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    wake.notify_one();
    server.join();
}


BENCHMARK(BM_MemorySocketRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TcpLoopbackRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MemoryAgainstTcp)->UseRealTime()->MinTime(4.0);
BENCHMARK(BM_OneBlockingWakeUp)->UseRealTime()->MinTime(2.0);

}  // namespace
