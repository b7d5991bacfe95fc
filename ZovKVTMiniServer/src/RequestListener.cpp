/*
 * Runs the broker thread from socket setup to shutdown and carries requests from a client's bytes
 * to the answer. Run sets up the listening socket and tells Start the outcome through an event.
 * OnAccept then gives an accepted client a connection object, which feeds received bytes to its
 * CRequestReader, asks the registry for a port and sends it back. A dropped connection moves from
 * connections_ to dropped_ under lock_ and is deleted later by a message to the loop.
 */
#include "RequestListener.h"

#include "RequestStream.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/Platform/Text.h>
#include <Zov/Platform/ThreadHelpers.h>
#include <Zov/Socket/SocketErrors.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

namespace Zov::KVT::Broker {
namespace {

using Zov::KVT::Communication::CSocketMfcImpl;
using namespace Zov::KVT::CommLayer;

constexpr int kListenBacklog = 256;
constexpr int kClientBufferBytes = 0x40000;
constexpr int kReceiveBytes = 8192;
// Read, write, accept, connect and close.
constexpr long kClientEvents = Zov::Socket::FD_READ | Zov::Socket::FD_WRITE | Zov::Socket::FD_ACCEPT |
                               Zov::Socket::FD_CONNECT | Zov::Socket::FD_CLOSE;
// Posted to the broker thread to delete the connections dropped since.
constexpr Zov::Platform::MessageId kDeleteConnection = Zov::Platform::kWmUser + 1;

}  // namespace

// One accepted client: its socket and the bytes of a request not complete yet.
class CRequestListener::CRequestConnection : public Zov::Socket::ISocketEventHandler {
public:
    CRequestConnection(CRequestListener& listener) : listener_(listener) { socket_.SetEventHandler(this); }
    ~CRequestConnection() override { socket_.Close(); }

    CSocketMfcImpl& Socket() { return socket_; }

    void OnReceive(int) override {
        uint8_t chunk[kReceiveBytes];
        const int n = socket_.Receive(chunk, int(sizeof chunk), 0);
        if (n < 0) return;  // nothing to read now; a failed connection's close follows
        std::vector<RequestKVT_DCMessage> requests;
        // Requests completed ahead of an unreadable one are in `requests` too, so they are
        // answered before the client is dropped.
        const bool open = reader_.Add(chunk, size_t(n), requests);
        for (const auto& request : requests) Answer(request);
        if (!open) listener_.Drop(this);
    }

    // A client that closed its end has had its answers; its socket would otherwise stay open
    // until the broker stops.
    void OnClose(int) override { listener_.Drop(this); }

private:
    void Answer(const RequestKVT_DCMessage& request) {
        int port = 0;
        // The customer number arrives with 64 bits, but the registry takes an int: 2147483648
        // would turn into -2147483648, so it is not passed on and the answer carries port 0.
        const bool customerFits = request.customerNumber >= INT32_MIN && request.customerNumber <= INT32_MAX;
        if (customerFits)
            listener_.registry_.FindOrStart(&port, int(request.customerNumber), NormalizedVersion(request.version),
                                            true);
        ResponseKVT_DCMessage response;
        response.port = port;
        // Answers go out little-endian although requests are read big-endian.
        const std::vector<uint8_t> bytes = Encode(ByteOrder::LittleEndian, response);
        socket_.Send(bytes.data(), int(bytes.size()), 0);
    }

    CRequestListener& listener_;
    CSocketMfcImpl socket_;
    CRequestReader reader_;
};

CRequestListener::CRequestListener(CInstanceRegistry& registry) : registry_(registry) {}

// Destroying a std::thread that is still joinable would terminate the program.
CRequestListener::~CRequestListener() { Stop(); }

bool CRequestListener::Start(const std::string& address, unsigned port, std::string& error) {
    if (thread_.joinable()) {
        error = "the broker listens already";
        return false;
    }
    Zov::Platform::Event ready(Zov::Platform::Event::ResetMode::Manual);
    // `error` and `ready` belong to this call, so Run may write them only until it signals
    // `ready`; after that Start can return and they are gone.
    thread_ = std::thread([this, address, port, &error, &ready] { Run(address, port, error, ready); });
    ready.Wait(Zov::Platform::Event::kInfinite);
    // Run stores the bound port before it signals, so 0 here means the setup failed and Run is
    // returning; the join makes thread_ free for another Start.
    if (port_ != 0) return true;
    thread_.join();
    return false;
}

void CRequestListener::Run(const std::string& address, unsigned port, std::string& error,
                           Zov::Platform::Event& ready) {
    Zov::Platform::SetCurrentThreadName("broker");
    {
        Zov::Platform::MessageLoop loop;
        loop.OnMessage(kDeleteConnection, [this](const Zov::Platform::Message&) {
            std::list<std::unique_ptr<CRequestConnection>> dropped;
            {
                // Only the swap needs the lock: `dropped` is destroyed when the handler returns,
                // so closing sockets does not hold up ConnectionCount.
                std::lock_guard guard(lock_);
                dropped.swap(dropped_);
            }
            return Zov::Platform::LResult(0);
        });
        socket_ = std::make_unique<CSocketMfcImpl>();
        socket_->SetEventHandler(this);
        unsigned long nonBlocking = 1;
        if (socket_->Create(port, SOCK_STREAM, Zov::Socket::FD_ACCEPT,
                            Zov::Platform::Utf8ToUtf16(address).c_str()) != 1 ||
            socket_->Listen(kListenBacklog) != 1 || socket_->IOCtl(long(FIONBIO), &nonBlocking) != 1) {
            // Built before the reset, since closing the socket could change the last socket error.
            error = "cannot listen on " + address + ":" + std::to_string(port) + " (socket error " +
                    std::to_string(Zov::Socket::GetLastSocketError()) + ")";
            socket_.reset();
            ready.Set();
            return;
        }
        sockaddr_in local{};
        int length = sizeof local;
        // A requested port of 0 lets the system choose, so the number is read back from the bound
        // socket.
        socket_->GetSockName(reinterpret_cast<sockaddr*>(&local), &length);
        loop_ = loop.Id();
        port_ = ntohs(local.sin_port);
        ready.Set();
        loop.Run();
        // The listening socket goes first, so no client is added while the others are taken down;
        // `left` is destroyed before `loop`, which is declared earlier.
        socket_.reset();
        std::list<std::unique_ptr<CRequestConnection>> left;
        {
            std::lock_guard guard(lock_);
            left.swap(connections_);
            // The loop may end with a kDeleteConnection still unhandled, so its connections are
            // collected here.
            left.splice(left.end(), dropped_);
        }
    }
}

void CRequestListener::Stop() {
    if (!thread_.joinable()) return;
    // A request waiting for a runtime it started ends its wait; the loop then ends.
    registry_.Cancel();
    Zov::Platform::PostQuitMessage(loop_.load(), 0);
    thread_.join();
    // Cleared only after the join, as Drop reads loop_ on the broker thread. A port_ left over
    // would make a failed later Start look successful.
    loop_ = 0;
    port_ = 0;
}

size_t CRequestListener::ConnectionCount() {
    std::lock_guard guard(lock_);
    return connections_.size();
}

void CRequestListener::OnAccept(int) {
    auto connection = std::make_unique<CRequestConnection>(*this);
    CSocketMfcImpl& socket = connection->Socket();
    if (socket_->Accept(&socket, nullptr, nullptr) != 1) return;
    const int one = 1;
    const int buffer = kClientBufferBytes;
    socket.SetSockOpt(TCP_NODELAY, &one, sizeof one, IPPROTO_TCP);
    socket.SetSockOpt(SO_SNDBUF, &buffer, sizeof buffer, SOL_SOCKET);
    socket.SetSockOpt(SO_RCVBUF, &buffer, sizeof buffer, SOL_SOCKET);
    unsigned long nonBlocking = 1;
    socket.IOCtl(long(FIONBIO), &nonBlocking);
    socket.AsyncSelect(kClientEvents);
    std::lock_guard guard(lock_);
    connections_.push_back(std::move(connection));
}

void CRequestListener::Drop(CRequestConnection* connection) {
    connection->Socket().Close();
    std::lock_guard guard(lock_);
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (it->get() == connection) {
            // Splicing moves the list node without destroying the connection, whose own OnReceive
            // or OnClose is still running. A second Drop of the same connection finds nothing here
            // and posts nothing.
            dropped_.splice(dropped_.end(), connections_, it);
            Zov::Platform::PostThreadMessage(loop_.load(), kDeleteConnection, 0, 0);
            return;
        }
}

}  // namespace Zov::KVT::Broker
