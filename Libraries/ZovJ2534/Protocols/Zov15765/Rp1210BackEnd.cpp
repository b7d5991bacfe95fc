// The RP1210 back-end of the ISO 15765 library.

#include "Rp1210BackEnd.h"

#include "KLineFrame.h"

#include "Zov/J2534/DiagAnswer.h"
#include "Zov/J2534/PassThruPieces.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Event.h"
#include "Zov/Platform/SharedLibrary.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace Zov::Iso15765 {
namespace {

using PFN_ClientConnect = int16_t (*)(void*, int16_t, const char*, int32_t, int32_t, int16_t);
using PFN_ClientDisconnect = int16_t (*)(int16_t);
using PFN_ReadMessage = int16_t (*)(int16_t, char*, int16_t, int16_t);
using PFN_SendMessage = int16_t (*)(int16_t, const char*, int16_t, int16_t, int16_t);
using PFN_SendCommand = int16_t (*)(int16_t, int16_t, const char*, int16_t);

constexpr size_t kClients = 5;
constexpr int16_t kReadBuffer = 4200;
constexpr int16_t kLastClientId = 127;  // higher ClientConnect results are errors
// Commands sent at a client's connect and before each transaction (the library's numbering).
constexpr int16_t kConnectCommands[] = {17, 35};
constexpr int16_t kCommandFilter = 9;
constexpr int16_t kCommandFlowControl = 34;
constexpr int16_t kCommandTimings = 215;
constexpr int16_t kCommandBeforeTransaction = 39;
// A received message: time stamp (4, MSB first), echo byte, message type, identifier (4),
// extended address, then the data.
constexpr size_t kReceivedHeader = 11;
constexpr uint8_t kEchoOwn = 1, kEchoAnswer = 0, kEchoError = 3;

uint8_t MessageType(const HandleConfig& c) {
    return uint8_t((c.ids29Bit ? 1 : 0) + (c.extendedAddressing ? 2 : 0));
}

void PutRp1210Id(std::string& out, uint32_t id) {
    for (int i = 0; i < 4; ++i) out += char(uint8_t(id >> (24 - 8 * i)));
}

bool SameClient(const HandleConfig& a, const HandleConfig& b) {
    return a.extendedAddress == b.extendedAddress && a.requestId == b.requestId && a.responseId == b.responseId &&
           (a.extendedAddressing != 0) == (b.extendedAddressing != 0) && a.ids29Bit == b.ids29Bit;
}

class Rp1210Net {
public:
    explicit Rp1210Net(uint32_t net) : net_(net) {}

    // The handle's client for `config` (reused or connected); `client` keeps the handle's
    // current one, which it leaves when it moves.
    uint32_t Configure(const HandleConfig& config, int& client) {
        std::lock_guard lock(lock_);
        if (uint32_t r = Load()) return r;
        int chosen = -1;
        for (size_t i = 0; i < kClients; ++i)
            if (clients_[i].users && SameClient(clients_[i].config, config)) chosen = int(i);
        if (chosen < 0) {
            // The handle leaves its client first: as its only user it frees the place.
            if (client >= 0) Leave(client);
            client = -1;
            for (size_t i = 0; i < kClients && chosen < 0; ++i)
                if (!clients_[i].users) chosen = int(i);
            if (chosen < 0) return kNoFreeClient;
            if (uint32_t r = Connect(clients_[chosen], config)) return r;
        }
        if (chosen != client) {
            ++clients_[chosen].users;
            if (client >= 0) Leave(client);
            client = chosen;
        }
        return 0;
    }

    // A handle is bound to the net's object (at its connect).
    void Bind() {
        std::lock_guard lock(lock_);
        ++bound_;
    }
    // The handle left; the last user of a client disconnects it, the last handle bound to the net
    // unloads the library.
    void Release(int client) {
        std::lock_guard lock(lock_);
        if (client >= 0) Leave(client);
        if (bound_ && --bound_ == 0) {
            library_.Unload();
            loaded_ = false;
        }
    }

    uint32_t Transact(int client, const HandleConfig& config, const uint8_t* request, uint32_t length,
                      std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs);

    static constexpr uint32_t kNoFreeClient = 0x30013;

private:
    struct Client {
        int16_t id = -1;
        uint32_t users = 0;
        HandleConfig config;
    };

    uint32_t Load() {
        if (loaded_) return 0;
        const char* name = net_ <= 151 ? "ActiaM32.dll" : "Atal32.dll";
        if (library_.LoadBeside(name, reinterpret_cast<const void*>(&MakeRp1210BackEnd)) !=
            Platform::LibraryStatus::Success)
            return kInvalidConfigCall;
        connect_ = library_.FunctionNamed<PFN_ClientConnect>("RP1210_ClientConnect");
        disconnect_ = library_.FunctionNamed<PFN_ClientDisconnect>("RP1210_ClientDisconnect");
        read_ = library_.FunctionNamed<PFN_ReadMessage>("RP1210_ReadMessage");
        send_ = library_.FunctionNamed<PFN_SendMessage>("RP1210_SendMessage");
        command_ = library_.FunctionNamed<PFN_SendCommand>("RP1210_SendCommand");
        if (!connect_ || !disconnect_ || !read_ || !send_ || !command_) {
            library_.Unload();
            return kInvalidConfigCall;
        }
        loaded_ = true;
        return 0;
    }

    uint32_t Connect(Client& c, const HandleConfig& config) {
        const uint32_t baud = config.dataRate;
        if (baud != 125000 && baud != 250000 && baud != 500000 && baud != 1000000) return kInvalidConfigCall;
        const std::string protocol = "ISO15765:Baud=" + std::to_string(baud) +
                                     ",Channel=" + std::to_string(net_ == 150 || net_ == 153 ? 1 : 2);
        const int16_t id = connect_(nullptr, 1, protocol.c_str(), 0, 0, 0);
        // The library may make objects of its own as its first client connects: the exit hooks,
        // whose stop of the in-process runtime disconnects the clients, run before they go.
        library_.KeepExitHooksFirst();
        if (id < 0 || id > kLastClientId) return kInvalidConfigCall;
        c.id = id;
        c.config = config;
        const uint8_t type = MessageType(config), ext = uint8_t(config.extendedAddress);
        std::string filter(1, char(type));
        filter += std::string(4, char(0xFF)) + char(0xFF);
        PutRp1210Id(filter, config.responseId);
        filter += char(ext);
        std::string flow(1, char(type));
        PutRp1210Id(flow, config.responseId);
        flow += char(ext);
        PutRp1210Id(flow, config.requestId);
        flow += char(ext);
        flow += std::string(2, '\0');
        const char timings[2] = {10, 10};
        bool ok = true;
        for (int16_t command : kConnectCommands) ok = ok && command_(command, id, nullptr, 0) == 0;
        ok = ok && command_(kCommandFilter, id, filter.data(), int16_t(filter.size())) == 0 &&
             command_(kCommandFlowControl, id, flow.data(), int16_t(flow.size())) == 0 &&
             command_(kCommandTimings, id, timings, 2) == 0;
        if (!ok) {
            disconnect_(id);
            c.id = -1;
            return kInvalidConfigCall;
        }
        return 0;
    }

    void Leave(int client) {
        Client& c = clients_[size_t(client)];
        if (c.users && --c.users == 0 && c.id >= 0) {
            disconnect_(c.id);
            c = Client{};
        }
    }

    uint32_t net_;
    std::mutex lock_;  // configure and close; transactions of one net are not serialised
    Platform::SharedLibrary library_;
    bool loaded_ = false;
    PFN_ClientConnect connect_ = nullptr;
    PFN_ClientDisconnect disconnect_ = nullptr;
    PFN_ReadMessage read_ = nullptr;
    PFN_SendMessage send_ = nullptr;
    PFN_SendCommand command_ = nullptr;
    std::array<Client, kClients> clients_;
    uint32_t bound_ = 0;  // handles bound to the net
};

uint32_t Rp1210Net::Transact(int client, const HandleConfig& config, const uint8_t* request, uint32_t length,
                             std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs) {
    int16_t id;
    {
        std::lock_guard lock(lock_);
        if (!loaded_ || client < 0) return kInvalidConfigCall;
        id = clients_[size_t(client)].id;
    }
    const uint32_t header = config.extendedAddressing ? 5 : 4;
    if (length <= header) return kInvalidSize;
    const uint8_t service = request[header];
    command_(kCommandBeforeTransaction, id, nullptr, 0);
    bool sent = config.receiveOnly != 0;
    if (!sent) {
        // The extended address has its own field; the data start with the service.
        std::string message(1, char(MessageType(config)));
        PutRp1210Id(message, config.requestId);
        message += char(uint8_t(config.extendedAddress));
        message.append(reinterpret_cast<const char*>(request + header), length - header);
        if (message.size() > size_t(INT16_MAX)) return kInvalidSize;  // beyond the library's 16-bit size
        if (send_(id, message.data(), int16_t(message.size()), 0, 0) > 0) return kTimeout;
    }
    const uint32_t reads = timeoutMs / 100 + 1;
    std::vector<char> buffer(static_cast<size_t>(kReadBuffer));
    for (uint32_t used = 0; used < reads;) {
        const int16_t n = read_(id, buffer.data(), kReadBuffer, 1);
        ++used;
        if (n < int16_t(kReceivedHeader)) continue;  // nothing came, or no whole message: a read used
        const auto* m = reinterpret_cast<const uint8_t*>(buffer.data());
        const uint8_t echo = m[4];
        if (echo == kEchoError) return kUndefinedService;
        if (!sent) {
            if (echo == kEchoOwn) {
                sent = true;
                used = 0;
                if (retrigger) retrigger->Set();
            }
            continue;
        }
        if (echo != kEchoAnswer) continue;
        if (size_t(n) == kReceivedHeader) return kInvalidSize;
        answer.assign(m + kReceivedHeader, m + n);
        const uint32_t stamp = Zov::Platform::LoadBE32(m);
        const uint32_t scaled = uint32_t(uint64_t(stamp) * 5 / 2);  // the library's units into 100 us
        Zov::J2534::Pieces::AppendTimeStamp(answer, scaled);
        // Every negative response ends the request (0x30001) but response pending for the
        // request, which restarts the count of reads, without a bound.
        const Zov::J2534::DiagAnswer classified = Zov::J2534::ClassifyAnswer(answer.data(), answer.size() - 4);
        if (!classified.StartsNegative()) return 0;
        if (!classified.PendingFor(service)) return kNegResponse;
        if (retrigger) retrigger->Set();
        answer.clear();
        used = 0;
    }
    return kTimeout;
}

std::mutex gNetsLock;
std::map<uint32_t, std::shared_ptr<Rp1210Net>> gNets;

class Rp1210BackEnd : public BackEnd {
public:
    Rp1210BackEnd(uint32_t net, std::shared_ptr<Rp1210Net> object) : net_(net), object_(std::move(object)) {}
    BackEndKind Kind() const override { return BackEndKind::kRp1210; }
    // Bound to the object of another RP1210 net, the handle leaves this one.
    std::optional<uint32_t> ConnectAgain(uint32_t net, uint32_t) override {
        if (IsRp1210Net(net) && net != net_) return std::nullopt;
        return 0;
    }
    // The handle's receive-only setting is the one of its last configuration.
    uint32_t Configure(const HandleConfig& config) override {
        const uint32_t r = object_->Configure(config, client_);
        if (r == 0) receiveOnly_ = config.receiveOnly;
        return r;
    }
    uint32_t Transact(const HandleConfig& config, const uint8_t* request, uint32_t length,
                      std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs) override {
        HandleConfig configured = config;
        configured.receiveOnly = receiveOnly_;
        return object_->Transact(client_, configured, request, length, answer, retrigger, timeoutMs);
    }
    uint32_t Close() override {
        object_->Release(client_);
        client_ = -1;
        return 0;
    }

private:
    uint32_t net_;
    std::shared_ptr<Rp1210Net> object_;
    int client_ = -1;
    std::atomic<uint32_t> receiveOnly_{0};  // set by a configuration, read by requests
};

}  // namespace

std::shared_ptr<BackEnd> MakeRp1210BackEnd(uint32_t net) {
    std::lock_guard lock(gNetsLock);
    std::shared_ptr<Rp1210Net>& object = gNets[net];
    if (!object) object = std::make_shared<Rp1210Net>(net);
    object->Bind();
    return std::make_shared<Rp1210BackEnd>(net, object);
}

}  // namespace Zov::Iso15765
