// A broker client's byte stream, received in fragments whose sizes the input chooses: cut into
// requests, each version normalised and each answer encoded as the broker does. Nothing may
// crash, read outside the input, or keep more bytes than a client may have pending. Each request
// then goes to the instance registry, which knows a runtime instance on loopback for it and asks
// that instance who it is: the instance answers its control and status connections with what the
// input scripts, or, without a script, as a runtime of that customer and version does, and is
// then always found.
//
// Input: the fragment size byte and the stream; optionally followed by "PROBE", a byte n, the n
// bytes the instance's control connection sends and the bytes its status connection sends.
#include "InstanceRegistry.h"
#include "RequestStream.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/Platform/ByteCodec.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace Zov::KVT::Broker;
using namespace Zov::KVT::CommLayer;

constexpr std::string_view kScriptMark = "PROBE";

// A listening socket on loopback; -1 when `port` cannot be had.
int ListenOn(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A runtime instance as the probe meets it: its control port and its status port (4 above),
// each served on a thread of its own for the life of the process. A connection gets the bytes
// scripted for its port at once, then the end of the stream; what the probe sends is read until
// it closes, so that it reads all of the answer.
class FakeInstance {
public:
    FakeInstance() {
        for (int attempt = 0; attempt < 100 && m_port == 0; ++attempt) {
            const int control = ListenOn(0);
            const uint16_t port = control < 0 ? 0 : PortOf(control);
            const int status = port != 0 && port <= 0xFFFF - 5 ? ListenOn(uint16_t(port + 4)) : -1;
            if (status < 0) {
                if (control >= 0) ::close(control);
                continue;
            }
            m_port = port;
            std::thread([this, control] { Serve(control, 0); }).detach();
            std::thread([this, status] { Serve(status, 1); }).detach();
        }
        if (m_port == 0) std::abort();
    }
    int Port() const { return m_port; }
    void Script(std::string control, std::string status) {
        std::lock_guard guard(m_lock);
        m_script[0] = std::move(control);
        m_script[1] = std::move(status);
    }

private:
    void Serve(int listener, int which) {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string bytes;
            {
                std::lock_guard guard(m_lock);
                bytes = m_script[which];
            }
            for (size_t sent = 0; sent < bytes.size();) {
                const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += size_t(n);
            }
            ::shutdown(fd, SHUT_WR);
            char sink[256];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {
            }
            ::close(fd);
        }
    }

    int m_port = 0;
    std::mutex m_lock;
    std::string m_script[2];
};

void PutLong(std::string& out, int64_t value) {
    uint8_t bytes[8];
    Zov::Platform::StoreLE64(bytes, uint64_t(value));
    out.append(reinterpret_cast<const char*>(bytes), 8);
}

// What a runtime of `customer` and `version` answers the probe.
void ScriptRuntime(FakeInstance& instance, int customer, const std::u16string& version) {
    namespace Id = MessageId;
    std::string control, status;
    PutLong(control, Id::SessionStart);
    PutLong(control, 7);
    PutLong(control, Id::DataSessionStart);
    PutLong(control, Id::SessionStop);
    PutLong(status, Id::DataSessionStart);
    PutLong(status, Id::IdentityResponse);
    PutLong(status, customer);
    PutLong(status, int64_t(version.size() * 2));
    for (char16_t c : version) {
        status.push_back(char(c & 0xFF));
        status.push_back(char(c >> 8));
    }
    PutLong(status, Id::SocketClose);
    instance.Script(std::move(control), std::move(status));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FakeInstance* const instance = new FakeInstance;  // its threads serve until the process ends
    if (size < 1) return 0;
    // The first byte chooses the fragment size (a receive of up to 8 KiB, as the broker reads).
    const size_t fragment = size_t(data[0]) * 37 % 8192 + 1;
    ++data;
    --size;
    // The instance's script, when the input has one.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t mark = text.rfind(kScriptMark);
    const bool scripted = mark != std::string_view::npos;
    if (scripted) {
        const std::string_view script = text.substr(mark + kScriptMark.size());
        const size_t n = script.empty() ? 0 : std::min<size_t>(uint8_t(script[0]), script.size() - 1);
        instance->Script(std::string(script.substr(script.empty() ? 0 : 1, n)),
                         std::string(script.substr(std::min(script.size(), n + 1))));
        size = mark;
    }

    CInstanceRegistry registry;
    registry.SetLog([](const std::string&) {});
    CRequestReader reader;
    std::vector<RequestKVT_DCMessage> requests;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min(fragment, size - at);
        requests.clear();
        const bool open = reader.Add(data + at, n, requests);
        at += n;
        for (const auto& request : requests) {
            // Normalising twice changes nothing: the registry finds what it filed.
            const std::u16string version = NormalizedVersion(request.version);
            if (NormalizedVersion(version) != version) std::abort();
            ResponseKVT_DCMessage response;
            response.port = request.customerNumber & 0xFFFF;
            if (Encode(ByteOrder::LittleEndian, response).empty()) std::abort();

            // The registry knows the instance for this request and asks it who it is.
            const int customer = int(request.customerNumber);
            if (!scripted) ScriptRuntime(*instance, customer, version);
            registry.Register(instance->Port(), customer, version);
            int port = -1;
            registry.FindOrStart(&port, customer, version, false);
            if (port != 0 && port != instance->Port()) std::abort();
            if (!scripted && port != instance->Port()) std::abort();  // a runtime that answers right is found
        }
        if (!open) break;
        if (reader.Pending() > kMaxPendingBytes) std::abort();
    }
    return 0;
}
